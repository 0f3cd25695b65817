#pragma once
// A tap that records what the processing thread hands it.

#include <vector>

#include "native/engine/tap.h"

namespace lintra::test {

class RecordingTap : public Tap {
 public:
  int getType() const override { return 1; }
  int open() override {
    state = 1;
    return 0;
  }
  int close() override {
    state = 0;
    return 0;
  }
  int write(const float* samples, int count) override {
    received.insert(received.end(), samples, samples + count);
    return 0;
  }
  int flush() override { return 0; }
  void failWrite(int err) {
    lastErrno = err;
    errorPending = true;
  }

  std::vector<float> received;
};

}  // namespace lintra::test
