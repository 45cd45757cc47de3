/*
 * Hands a request to the job for its verb, and answers the comment verb here with a message and
 * kExitUnsupported. A verb outside the listed cases ends in that same refusal.
 */
#include "adapters/arc/jobs.h"

#include "adapters/arc/job_support.h"

namespace adapters {

JobEnd CommentArchive(JobContext& ctx, const Request& request) {
  Complain(ctx, "arc keeps no archive comments; " + request.archive + " left unchanged");
  return JobEnd{kExitUnsupported, 0};
}

JobEnd RunJob(JobContext& ctx, const Request& request) {
  switch (request.verb) {
    case Verb::kUnpack:
      return UnpackArchive(ctx, request);
    case Verb::kTest:
      return TestArchive(ctx, request);
    case Verb::kAdd:
      return AddFiles(ctx, request);
    case Verb::kDelete:
      return DeleteMembers(ctx, request);
    case Verb::kComment:
      break;
  }
  return CommentArchive(ctx, request);
}

}  // namespace adapters
