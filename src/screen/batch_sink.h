// Where the scan hands the batches of each screened spool file: the side
// that answers them, which the run plugs in. A file's answer stays open
// until it stands or is taken back, so that a file is answered whole or not
// at all.
#ifndef MAILSIFT_SCREEN_BATCH_SINK_H_
#define MAILSIFT_SCREEN_BATCH_SINK_H_

#include <cstddef>

#include "screen/batch.h"
#include "support/text.h"

namespace mailsift {

class BatchSink {
 public:
  virtual ~BatchSink() = default;

  // Makes sure, before the first answer of a spool file, that answers to
  // `batches` batches can follow; stops the run when not.
  virtual void CheckRoomFor(std::size_t batches) = 0;

  // Answers every batch of the spool file of `username`, in list order. The
  // answer stays open.
  virtual void AnswerBatches(const BatchList& batches, const Text& username) = 0;

  // Puts every answer given so far on stable storage. The scan calls it
  // before it deletes a spool file whose batches were answered.
  virtual void MakeDurable() = 0;

  // The open answer stands: its spool file is deleted, or kept by choice.
  virtual void Settle() = 0;

  // Takes the open answer back whole; nothing if none is open. Never stops
  // the run.
  virtual void TakeBack() noexcept = 0;
};

}  // namespace mailsift

#endif  // MAILSIFT_SCREEN_BATCH_SINK_H_
