// The sample host's --show on a display: the two dialogs open from the
// templates that Pemrik hands out, are painted, and close when asked. Run
// by the test sample_host_dialogs (show-dialogs), which gives it a virtual
// display and a Wine prefix of its own. The screen, as it was with both
// dialogs open, is left in sample_host_dialogs.bmp to be looked at.
#include <windows.h>
// After <windows.h>.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "run_program.h"
#include "scoped_temp_dir.h"

namespace {

namespace fs = std::filesystem;

BOOL CALLBACK CollectOtherProcessDialog(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char class_name[16] = "";
  GetClassNameA(window, class_name, sizeof class_name);
  if (process != GetCurrentProcessId() && IsWindowVisible(window) &&
      strcmp(class_name, "#32770") == 0)
    reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
  return TRUE;
}

// The visible dialog windows of another process.
std::vector<HWND> OtherProcessDialogs() {
  std::vector<HWND> dialogs;
  EnumWindows(CollectOtherProcessDialog, reinterpret_cast<LPARAM>(&dialogs));
  return dialogs;
}

// The screen as 32-bit pixels, top-down, and saved as a BMP file.
class Screenshot {
 public:
  explicit Screenshot(const fs::path& file) {
    width_ = GetSystemMetrics(SM_CXSCREEN);
    height_ = GetSystemMetrics(SM_CYSCREEN);
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = width_;
    header.biHeight = -height_;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    pixels_.resize(static_cast<size_t>(width_) * height_);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width_, height_);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width_, height_, screen, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    GetDIBits(memory, bitmap, 0, height_, pixels_.data(),
              reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);

    BITMAPFILEHEADER file_header = {};
    file_header.bfType = 0x4D42;  // "BM"
    file_header.bfOffBits = sizeof file_header + sizeof header;
    file_header.bfSize = static_cast<DWORD>(file_header.bfOffBits +
                                            pixels_.size() * sizeof(DWORD));
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file_header), sizeof file_header);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    out.write(reinterpret_cast<const char*>(pixels_.data()),
              static_cast<std::streamsize>(pixels_.size() * sizeof(DWORD)));
  }

  /// How many colours the screen shows within area.
  size_t Colours(const RECT& area) const {
    std::set<DWORD> colours;
    for (LONG y = std::max(0L, area.top);
         y < std::min<LONG>(area.bottom, height_); ++y)
      for (LONG x = std::max(0L, area.left);
           x < std::min<LONG>(area.right, width_); ++x)
        colours.insert(pixels_[static_cast<size_t>(y) * width_ + x] & 0xFFFFFF);
    return colours.size();
  }

 private:
  int width_, height_;
  std::vector<DWORD> pixels_;
};

TEST(SampleHostDialogs, BothOpenPaintedAndClose) {
  ASSERT_NE(nullptr, getenv("DISPLAY")) << "run by show-dialogs";
  ScopedTempDir temp;
  const fs::path host = temp.path() / fs::path(SAMPLE_HOST).filename();
  fs::copy_file(SAMPLE_HOST, host);
  fs::copy_file(PEMRIK, temp.path() / fs::path(PEMRIK).filename());
  // The first program of a prefix to need the desktop starts Wine's desktop
  // process, which keeps that program's standard error open for as long as
  // it lives: started by the host, it would hold the pipe that the run's
  // output is read from, and the run would never end. So this process
  // needs the desktop first.
  ASSERT_NE(nullptr, GetDesktopWindow());

  // Waits for both dialogs, looks at them, and closes them, which ends the
  // host's message loop.
  std::vector<HWND> dialogs;
  std::vector<size_t> colours;
  std::thread watcher([&] {
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < end) {
      dialogs = OtherProcessDialogs();
      if (dialogs.size() == 2) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (dialogs.size() != 2) return;
    std::this_thread::sleep_for(std::chrono::seconds(1));  // painted by then
    const Screenshot screen("sample_host_dialogs.bmp");
    for (HWND dialog : dialogs) {
      RECT area;
      GetWindowRect(dialog, &area);
      colours.push_back(screen.Colours(area));
      PostMessageA(dialog, WM_CLOSE, 0, 0);
    }
  });
  const ProgramResult run =
      RunProgram(host.string(), {"--show"}, temp.path().string());
  watcher.join();

  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.err);
  ASSERT_EQ(2u, dialogs.size());
  // Each is drawn: face, frame, caption and text, not one flat colour.
  for (size_t count : colours) EXPECT_GE(count, 4u);
  for (const char* line :
       {"\nDialog 706 open: caption ", "\nDialog 10100 open: caption "}) {
    EXPECT_NE(std::string::npos, run.out.find(line)) << line;
  }
  // Every control of both templates is a window of its dialog, and
  // the toolbar (2364) and OK button (1) are shown.
  EXPECT_EQ(std::string::npos, run.out.find("missing")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("     2364  ToolbarWindow32  yes"))
      << run.out;
  EXPECT_NE(std::string::npos, run.out.find("        1  Button           yes"))
      << run.out;
}

}  // namespace
