// Replay files: any bytes parse to a recording whose frames and events agree, or to one error
// naming the line.
#include <cstdlib>

#include "FuzzSupport.h"
#include "app/Replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Init();
  std::string error;
  const auto file = app::ParseReplay(std::string(fuzz::Text(data, size)), &error);
  if (!file) {
    if (error.rfind("replay line ", 0) != 0) std::abort();
    return 0;
  }
  // Every frame's events lie inside the event list, in order and without gaps.
  uint32_t next = 0;
  for (const app::ReplayFrame& f : file->frames) {
    if (f.firstEvent != next || !(f.dt >= 0 && f.dt <= 1)) std::abort();
    next += f.eventCount;
  }
  if (next != file->events.size()) std::abort();
  // A continued run starts inside the frames, each after the one before.
  uint32_t from = 0;
  for (const app::ReplayResume& r : file->resumes) {
    if (r.firstFrame < from || r.firstFrame > file->frames.size()) std::abort();
    from = r.firstFrame;
  }
  return 0;
}
