#include "screen/batch.h"

namespace mailsift {

std::unique_ptr<Batch> MakeBatch(std::string_view return_address, std::string_view date_text,
                                 LineList&& header_lines) {
  auto batch = std::make_unique<Batch>();
  batch->ReturnAddress = return_address;
  batch->DateText = date_text;
  batch->HeaderLines = std::move(header_lines);
  return batch;
}

}  // namespace mailsift
