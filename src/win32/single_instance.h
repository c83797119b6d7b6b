// One updater window per user session: two windows must never drive one boot loader.
#pragma once

namespace win32ui {

class SessionInstance {
 public:
  // Takes the session's named mutex (in the Local\ namespace: one per logon session); held
  // until this object goes.
  SessionInstance();
  ~SessionInstance();
  SessionInstance(const SessionInstance&) = delete;
  SessionInstance& operator=(const SessionInstance&) = delete;

  // Whether another updater of this session had it first.
  bool anotherRuns() const { return anotherRuns_; }
  // Brings that updater's window to the front (restored if it was minimised), waiting up to
  // a few seconds for it to appear when the other one is just starting. False if no window
  // was found.
  bool bringFirstForward() const;

 private:
  void* mutex_ = nullptr;
  bool anotherRuns_ = false;
};

}  // namespace win32ui
