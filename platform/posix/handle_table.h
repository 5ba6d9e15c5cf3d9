// The objects behind the handles that the layer gives out.
#ifndef PLATFORM_POSIX_HANDLE_TABLE_H_
#define PLATFORM_POSIX_HANDLE_TABLE_H_

#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace win32 {

/// Objects given out by handle. A handle is the address of its object and
/// is only ever looked up here before use, so a stale or made-up handle is
/// refused rather than followed. Safe to use from any thread.
template <typename Handle, typename Object>
class HandleTable {
 public:
  /// Keeps object; returns its handle.
  Handle Add(std::unique_ptr<Object> object) {
    const Handle handle = reinterpret_cast<Handle>(object.get());
    std::lock_guard<std::mutex> lock(mutex_);
    objects_.emplace(handle, std::move(object));
    return handle;
  }

  /// Calls use with the object of handle while no other thread uses the
  /// table; false, without the call, when handle is none of the table's.
  template <typename Use>
  bool With(Handle handle, Use use) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = objects_.find(handle);
    if (it == objects_.end()) return false;
    use(*it->second);
    return true;
  }

  /// Takes the object of handle out of the table; null when there is none.
  std::unique_ptr<Object> Remove(Handle handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = objects_.find(handle);
    if (it == objects_.end()) return nullptr;
    std::unique_ptr<Object> object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

 private:
  std::mutex mutex_;
  std::map<Handle, std::unique_ptr<Object>> objects_;
};

}  // namespace win32

#endif  // PLATFORM_POSIX_HANDLE_TABLE_H_
