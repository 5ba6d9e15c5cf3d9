/*
 * Serves a FUSE file system from a thread, whose nodes are the root plus a fixed list of entries,
 * each with its own path, mode, owner and link target. The constructor opens /dev/fuse, mounts the
 * folder on that connection as the mounter, and starts Serve, which polls the device and a stop
 * pipe and hands each request to Answer. When answers is false, Answer stays silent, so callers
 * block until Serve closes the device after abort_after seconds and records in aborted_ whether
 * any request went unanswered. The destructor signals the pipe, joins the thread, detaches the
 * mount and closes the descriptors.
 */
#include "fuse_mount.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/fuse.h>
#include <poll.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <utility>

namespace {

// Long enough for any request the kernel sends with the max_write below.
constexpr size_t kRequestBytes = 1 << 17;

void Reply(int device, uint64_t unique, int error, const void* body = nullptr,
           size_t size = 0) {
  fuse_out_header header = {};
  // The length counts the header and body together: a 10-byte link target gives 16 + 10 = 26. A
  // nonzero error is a negative errno and is sent without a body.
  header.len = static_cast<uint32_t>(sizeof header + size);
  header.error = error;
  header.unique = unique;
  iovec parts[2] = {{&header, sizeof header}, {const_cast<void*>(body), size}};
  if (writev(device, parts, body ? 2 : 1) < 0) {
    // The request was interrupted meanwhile; nothing waits for the answer.
  }
}

}  // namespace

FuseMount::FuseMount(const std::filesystem::path& folder, uid_t mounter,
                     std::vector<Entry> entries, bool answers, int abort_after)
    : folder_(folder),
      mounter_(mounter),
      entries_(std::move(entries)),
      answers_(answers) {
  device_ = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  // On failure the object stays unmounted and has no thread, and the destructor only closes what
  // was opened.
  if (device_ < 0 || pipe2(stop_, O_CLOEXEC) != 0) return;
  const std::string id = std::to_string(mounter);
  // The fd option binds the mount to this connection. allow_other lets users other than the
  // mounter reach the folder.
  const std::string options = "fd=" + std::to_string(device_) +
                              ",rootmode=40755,user_id=" + id +
                              ",group_id=" + id + ",allow_other";
  if (mount("defpatch-test", folder.c_str(), "fuse.defpatch-test",
            MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    return;
  }
  mounted_ = true;
  // The server starts only once the mount exists, so mounted_ and a joinable thread go together.
  server_ = std::thread([this, abort_after] { Serve(abort_after); });
}

FuseMount::~FuseMount() {
  if (server_.joinable()) {
    // The byte wakes the poll in Serve through its second descriptor, which returns at once.
    if (write(stop_[1], "!", 1) != 1) {
      // The server ends with the connection all the same.
    }
    server_.join();
  }
  // A detached unmount succeeds even while the folder is still in use.
  if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
  for (int fd : {device_, stop_[0], stop_[1]}) {
    if (fd >= 0) close(fd);
  }
}

void FuseMount::Serve(int abort_after) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(abort_after);
  std::vector<char> request(kRequestBytes);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd waits[2] = {{device_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    // In answering mode the poll waits forever. Otherwise it waits out what is left until the
    // deadline, and clamping to 0 turns a passed deadline into an immediate timeout.
    const int ready =
        poll(waits, 2, answers_ ? -1 : std::max<int>(0, left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (waits[1].revents) return;
    // Only the silent mode can time out. Closing the device aborts the connection, so blocked
    // callers get an error instead of waiting.
    if (ready == 0) {
      // Whatever still waits for an answer ends with the connection.
      aborted_ = asked_.load();
      close(device_);
      device_ = -1;
      return;
    }
    // An error or hang-up on the device means the connection is gone, for instance after an
    // unmount.
    if (waits[0].revents & (POLLERR | POLLHUP)) return;
    const ssize_t n = read(device_, request.data(), request.size());
    if (n < 0 && (errno == EINTR || errno == ENOENT)) continue;
    // A failed or short read leaves no header to parse, so serving ends.
    if (n < static_cast<ssize_t>(sizeof(fuse_in_header))) return;
    Answer(request.data());
  }
}

void FuseMount::Answer(const char* request) {
  fuse_in_header in;
  memcpy(&in, request, sizeof in);
  const char* body = request + sizeof in;
  switch (in.opcode) {
    case FUSE_INIT: {
      fuse_init_in init;
      memcpy(&init, body, sizeof init);
      fuse_init_out out = {};
      out.major = FUSE_KERNEL_VERSION;
      out.minor = FUSE_KERNEL_MINOR_VERSION;
      out.max_readahead = init.max_readahead;
      out.max_background = 16;
      out.congestion_threshold = 12;
      // Writes of at most 64 KiB, plus their headers, fit within kRequestBytes.
      out.max_write = 65536;
      out.time_gran = 1;
      Reply(device_, in.unique, 0, &out, sizeof out);
      return;
    }
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
      return;  // no answer is awaited
    default:
      break;
  }
  // This is set before the silent case returns, so a timeout can report an unanswered request.
  asked_ = true;
  if (!answers_) return;

  // The root is node 1, entries_[i] node i + 2.
  const auto path_of = [&](uint64_t node) {
    // For example, the lookup that matches entries_[1] returns node 3, and later requests on node
    // 3 index entries_[3 - 2].
    return node == FUSE_ROOT_ID ? std::string() : entries_[node - 2].path;
  };
  const auto attributes = [&](uint64_t node) {
    fuse_attr attr = {};
    attr.ino = node;
    attr.blksize = 4096;
    if (node == FUSE_ROOT_ID) {
      attr.mode = S_IFDIR | 0755;
      attr.uid = attr.gid = mounter_;
      attr.nlink = 2;
    } else {
      const Entry& entry = entries_[node - 2];
      attr.mode = entry.mode;
      attr.uid = attr.gid = entry.owner;
      attr.nlink = S_ISDIR(entry.mode) ? 2 : 1;
      attr.size = entry.target.size();
    }
    return attr;
  };
  switch (in.opcode) {
    case FUSE_LOOKUP: {
      const std::string parent = path_of(in.nodeid);
      // The body is the NUL-terminated name, which is joined to the parent's path with no leading
      // slash at the root.
      const std::string path = (parent.empty() ? "" : parent + "/") + body;
      for (size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].path != path) continue;
        fuse_entry_out out = {};
        out.nodeid = i + 2;
        out.generation = 1;
        out.entry_valid = out.attr_valid = 1;
        out.attr = attributes(out.nodeid);
        Reply(device_, in.unique, 0, &out, sizeof out);
        return;
      }
      Reply(device_, in.unique, -ENOENT);
      return;
    }
    case FUSE_GETATTR: {
      fuse_attr_out out = {};
      out.attr_valid = 1;
      out.attr = attributes(in.nodeid);
      Reply(device_, in.unique, 0, &out, sizeof out);
      return;
    }
    case FUSE_READLINK: {
      const std::string& target = entries_[in.nodeid - 2].target;
      Reply(device_, in.unique, 0, target.data(), target.size());
      return;
    }
    case FUSE_OPEN:
    case FUSE_OPENDIR: {
      const fuse_open_out out = {};
      Reply(device_, in.unique, 0, &out, sizeof out);
      return;
    }
    case FUSE_STATFS: {
      fuse_statfs_out out = {};
      out.st.bsize = out.st.frsize = 4096;
      out.st.namelen = 255;
      Reply(device_, in.unique, 0, &out, sizeof out);
      return;
    }
    case FUSE_READ:
    case FUSE_READDIR:  // nothing to read, no names to list
    case FUSE_RELEASE:
    case FUSE_RELEASEDIR:
    case FUSE_FLUSH:
    case FUSE_ACCESS:
      // An empty reply makes a read hit end of file at once and a directory list nothing.
      Reply(device_, in.unique, 0, "", 0);
      return;
    default:
      // Any operation not handled above fails with ENOSYS.
      Reply(device_, in.unique, -ENOSYS);
  }
}
