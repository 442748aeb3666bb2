#include "platform/threads.h"

#include <pthread.h>

#include "platform/files.h"

namespace zuk::platform {

namespace {

struct ThreadStart {
  void (*body)(void*);
  void* argument;
};

void* run_thread(void* data) {
  const ThreadStart start = *static_cast<ThreadStart*>(data);
  delete static_cast<ThreadStart*>(data);
  start.body(start.argument);
  return nullptr;
}

}  // namespace

Status start_detached_thread(void (*body)(void* argument), void* argument) {
  auto* start = new ThreadStart{body, argument};
  pthread_t thread;
  if (int error_number = ::pthread_create(&thread, nullptr, run_thread, start); error_number != 0) {
    delete start;
    return Error{system_error_text(error_number)};
  }
  ::pthread_detach(thread);
  return Status::success();
}

}  // namespace zuk::platform
