// Where the scan hands the batches of each screened spool file: the side
// that answers them, which the run plugs in.
#ifndef MAILSIFT_SCREEN_BATCH_SINK_H_
#define MAILSIFT_SCREEN_BATCH_SINK_H_

#include "screen/batch.h"
#include "support/text.h"

namespace mailsift {

class BatchSink {
 public:
  virtual ~BatchSink() = default;

  // Answers every batch of the spool file of `username`, in list order.
  virtual void AnswerBatches(const BatchList& batches, const Text& username) = 0;

  // Puts every answer given so far on stable storage. The scan calls it
  // before it deletes a spool file whose batches were answered.
  virtual void MakeDurable() = 0;
};

}  // namespace mailsift

#endif  // MAILSIFT_SCREEN_BATCH_SINK_H_
