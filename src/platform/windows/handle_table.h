// The 32-bit handles the updater holds, each standing for a real Windows object.
//
// The updater keeps handles as 32-bit values (platform.h); this program is 64-bit, and its
// real HANDLEs are pointers. So every object handed out is entered in a table under a value
// of its own, and each call looks its value up. Values come from one counter shared by all
// tables and are never reused: a closed handle stays invalid, and a device handle can never
// name an event. 0 and all-ones (the "none" and invalid values) never come up.
#pragma once

#include <cstdint>
#include <map>

namespace windows_backend {

std::uint32_t newHandleValue();

template <typename Object>
class HandleTable {
 public:
  std::uint32_t add(Object object) {
    const std::uint32_t value = newHandleValue();
    objects_.emplace(value, std::move(object));
    return value;
  }
  Object* find(std::uint32_t value) {
    auto it = objects_.find(value);
    return it == objects_.end() ? nullptr : &it->second;
  }
  bool erase(std::uint32_t value) { return objects_.erase(value) != 0; }
  int size() const { return static_cast<int>(objects_.size()); }
  std::map<std::uint32_t, Object>& all() { return objects_; }

 private:
  std::map<std::uint32_t, Object> objects_;
};

// What each half of the backend holds alive, for liveObjects().
int liveDeviceHandles();
int liveEvents();

}  // namespace windows_backend
