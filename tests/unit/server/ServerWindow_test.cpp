/*
 * Drives the server window on a real X display and checks it from three sides: the widgets' own
 * state, the hints a window manager reads, and the pixels read back. The fixture builds the
 * window, then the form that starts the server, binds the two and waits for the first drawing.
 * Tests then press controls by calling their callbacks directly and look at the log text, the port
 * and the sessions. FLTK does its work only while its loop runs, so a result that arrives later
 * has to be waited for with PumpUntil.
 */
#include "server/ServerWindow.h"

// Before the X headers, whose macros (None, Bool) would break it.
#include <gtest/gtest.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Text_Display.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>
#include <cairo.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "DesktopTestSupport.h"
#include "ServerTestSupport.h"
#include "server/Desktop.h"
#include "web/Server.h"

namespace {

namespace fs = std::filesystem;
using hwtest::TempProgramFolder;
using namespace std::chrono_literals;

// The condition is tested before the deadline, so one that already holds returns true without
// running the loop. Otherwise each pass lets FLTK handle events, timers and messages from other
// threads for up to 20 ms.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 10s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Fl::wait(0.02);
  }
  return true;
}

// getline drops the line ends, and a final newline adds no empty entry: "a\n\nb\n" gives "a", ""
// and "b". That is why back() is the last logged line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A refused connection and one that takes over two seconds both come as a Poco exception and count
// as false.
bool CanConnect(int port) {
  try {
    Poco::Net::StreamSocket socket;
    socket.connect(Poco::Net::SocketAddress("127.0.0.1", static_cast<Poco::UInt16>(port)), Poco::Timespan(2, 0));
    return true;
  } catch (const Poco::Exception&) {
    return false;
  }
}

// The window's pixels as read back from the display, RGB.
struct Screenshot {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;

  explicit Screenshot(Fl_Window& window) : width(window.w()), height(window.h()) {
    // fl_read_image reads from the current window, so this one has to be made current first.
    window.make_current();
    // With a null buffer FLTK allocates the array and the caller must free it. Alpha 0 means three
    // bytes a pixel.
    unsigned char* data = fl_read_image(nullptr, 0, 0, width, height);
    rgb.assign(data, data + static_cast<std::size_t>(width) * height * 3);
    delete[] data;
  }
  unsigned Pixel(int x, int y) const {
    // Rows lie one after the other without padding. In a window 425 wide, pixel (2, 2) starts at
    // byte (2 * 425 + 2) * 3 = 2556.
    const unsigned char* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return (p[0] << 16) | (p[1] << 8) | p[2];
  }
  // How many pixels of the rectangle satisfy `test`.
  int Count(int x, int y, int w, int h, const std::function<bool(unsigned)>& test) const {
    int n = 0;
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) n += test(Pixel(i, j));
    return n;
  }
  void SavePng(const fs::path& file) const {
    fs::create_directories(file.parent_path());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    unsigned char* out = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint32_t pixel = Pixel(x, y);
        // Cairo's RGB24 holds a pixel as a 32-bit word in native byte order with red above green
        // above blue, just as Pixel returns it, so the word is copied unchanged. Rows step by the
        // stride, which may be wider than the picture.
        std::memcpy(out + y * stride + x * 4, &pixel, 4);
      }
    }
    // Cairo has to be told that the pixels were changed behind its back before it uses the surface
    // again.
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
  }
};

bool IsWhite(unsigned p) { return ((p >> 16) & 255) > 230 && ((p >> 8) & 255) > 230 && (p & 255) > 230; }
bool IsBlack(unsigned p) { return p == 0; }
bool IsLogoBlue(unsigned p) {
  const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  // Each channel may be off by up to 23, which lets scaled or smoothed pixels count: red 6 to 52,
  // green 69 to 115, blue 127 to 173.
  return std::abs(r - 0x1d) < 24 && std::abs(g - 0x5c) < 24 && std::abs(b - 0x96) < 24;
}

class DesktopWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { hwtest::TestDisplay(); }

  void SetUp() override {
    ASSERT_TRUE(hw::DisplayAvailable());
    window_ = std::make_unique<hw::TServerWindow>();
    form_ = std::make_unique<hw::TFormCustom>(*window_, folder_.app());
    // Port 0 lets the system pick a free port, so the real number is read from the controller only
    // after FormCreate.
    form_->FormCreate([](hw::TIWServerController& c) { c.Port = 0; });
    port_ = form_->Controller()->Port;
    window_->Bind(*form_);
    window_->Show();
    // Visible alone is not enough: the damage flag clears once the window is drawn, and the
    // screenshot needs drawn pixels.
    ASSERT_TRUE(PumpUntil([&] { return window_->Form->visible() && !window_->Form->damage(); }));
  }

  void TearDown() override {
    // The form was given the window, so it goes first.
    form_.reset();
    window_.reset();
  }

  std::string LogText() const { return window_->memoLog->buffer()->text(); }

  // Declared first and so destroyed last, after the form and window that work in this folder.
  TempProgramFolder folder_;
  std::unique_ptr<hw::TServerWindow> window_;
  std::unique_ptr<hw::TFormCustom> form_;
  int port_ = 0;
};

TEST_F(DesktopWindowTest, OpensWithItsControlsOnABlackFixedWindow) {
  hw::TServerWindow& w = *window_;
  EXPECT_STREQ(w.Form->label(), "Brindlemoor Application Server");
  EXPECT_EQ(w.Form->w(), 425);
  EXPECT_EQ(w.Form->h(), 345);
  EXPECT_EQ(w.Form->color(), FL_BLACK);

  EXPECT_STREQ(w.Label1->label(), "Brindlemoor Application Server");
  EXPECT_EQ(w.Label1->labelfont(), FL_HELVETICA_BOLD);
  EXPECT_EQ(w.Label1->labelsize(), 24);
  EXPECT_EQ(w.Label1->labelcolor(), FL_WHITE);
  // fl_width measures with the current font, so the label's own font and size must be set before
  // the check.
  fl_font(FL_HELVETICA_BOLD, 24);
  EXPECT_LE(fl_width(w.Label1->label()), w.Label1->w()) << "the title does not fit";
  EXPECT_STREQ(w.Image1->tooltip(), "Click here to launch the browser");
  ASSERT_NE(w.Image1->image(), nullptr);
  EXPECT_STREQ(w.Label2->label(), "Port");
  EXPECT_STREQ(w.Edit1->value(), "");
  EXPECT_STREQ(w.Button1->label(), "Update");
  EXPECT_STREQ(w.Button1->tooltip(), "Change the web server port");

  // The log holds the start lines and says how to stop; it is a display, not an editor.
  const auto log = Lines(LogText());
  ASSERT_GE(log.size(), 4u);
  const std::string port = std::to_string(port_);
  // Only the last four lines are compared, so other lines may stand before them.
  EXPECT_EQ(std::vector<std::string>(log.end() - 4, log.end()),
            (std::vector<std::string>{"Server started", "Listening on port: " + port, "",
                                      "Open http://127.0.0.1:" + port + "/$/start in a browser. "
                                      "Close this window to stop it."}));
  // Fl_Text_Editor derives from Fl_Text_Display, so the failed cast shows that the log is the
  // plain display.
  EXPECT_EQ(dynamic_cast<Fl_Text_Editor*>(w.memoLog), nullptr);

  // As a window manager sees it: a fixed size, and no maximise or resize function.
  hwtest::XConnection x;
  const Window xid = fl_xid(w.Form);
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(x.get(), xid, &hints, &supplied));
  EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
  EXPECT_EQ(std::make_pair(hints.min_width, hints.min_height), std::make_pair(425, 345));
  EXPECT_EQ(std::make_pair(hints.max_width, hints.max_height), std::make_pair(425, 345));
  const auto motif = x.MotifHints(xid);
  ASSERT_GE(motif.size(), 2u);
  constexpr long kAll = 1, kResize = 2, kMaximize = 16;  // with "all", the listed functions are taken away
  // The mask is 1 + 2 + 16 = 19 and all three bits must be set. Without the 1, the other two would
  // grant resizing and maximising.
  EXPECT_EQ(motif[1] & (kAll | kResize | kMaximize), kAll | kResize | kMaximize);

  // What a person sees: black ground, the white title, the picture, a white log box.
  Screenshot shot(*w.Form);
  shot.SavePng(fs::path(HOURWICK_BINARY_DIR) / "screenshots" / "server-window.png");
  EXPECT_TRUE(IsBlack(shot.Pixel(2, 2)));
  EXPECT_TRUE(IsBlack(shot.Pixel(420, 120)));
  EXPECT_GT(shot.Count(w.Label1->x(), w.Label1->y(), w.Label1->w(), w.Label1->h(), IsWhite), 500);
  EXPECT_GT(shot.Count(w.Image1->x(), w.Image1->y(), w.Image1->w(), w.Image1->h(), IsLogoBlue), 300);
  // The strip holds 100 * 10 = 1000 pixels near the bottom of the log, of which more than 900 must
  // be white.
  EXPECT_GT(shot.Count(w.memoLog->x() + 4, w.memoLog->y() + w.memoLog->h() - 20, 100, 10, IsWhite), 900);

  // The log grows with the window.
  const int logWidth = w.memoLog->w(), logHeight = w.memoLog->h();
  // Both sides grow by 100, from 425 to 525 and from 345 to 445, and the log must take all of it.
  w.Form->size(525, 445);
  EXPECT_EQ(w.memoLog->w(), logWidth + 100);
  EXPECT_EQ(w.memoLog->h(), logHeight + 100);
}

TEST_F(DesktopWindowTest, UpdateMovesTheListenerToTheTypedPort) {
  int target = 0;
  {
    // The system hands the probe a free port, and the end of the block releases it again so that
    // the server can bind it.
    Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("0.0.0.0", 0));
    target = probe.address().port();
  }
  // Gives the later count of 0 a meaning: there is a session for the port change to drop.
  form_->Controller()->Server().sessions().create();

  window_->Edit1->value(std::to_string(target).c_str());
  window_->Button1->do_callback();

  EXPECT_EQ(Lines(LogText()).back(), "Port changed to: " + std::to_string(target));
  EXPECT_EQ(form_->Controller()->Server().sessions().count(), 0u);
  EXPECT_TRUE(CanConnect(target));
  EXPECT_FALSE(CanConnect(port_));
}

TEST_F(DesktopWindowTest, LettersInThePortBoxShowTheErrorMessageAndChangeNothing) {
  const std::string before = LogText();
  struct Seen {
    std::vector<std::string> labels;
    std::string title;
  } seen;
  // The message box runs its own loop until it is closed: read it and close it from a timer.
  Fl::add_timeout(0.2, [](void* data) {
    // A plain function pointer cannot capture, so the result goes through the data pointer. With
    // no modal window `seen` stays empty and the checks below fail.
    auto* seen = static_cast<Seen*>(data);
    Fl_Window* box = Fl::modal();
    if (!box) return;
    seen->title = box->label() ? box->label() : "";
    for (int i = 0; i < box->children(); ++i) {
      if (box->child(i)->label()) seen->labels.push_back(box->child(i)->label());
    }
    // Hiding the box ends its loop, which lets the button's callback return to the test.
    box->hide();
  }, &seen);

  window_->Edit1->value("abc");
  // Blocks while the message box is open, so the timer must be set before this call.
  window_->Button1->do_callback();

  EXPECT_EQ(seen.title, "Hourwick Web");
  EXPECT_NE(std::find(seen.labels.begin(), seen.labels.end(), "'abc' is not a valid integer value"),
            seen.labels.end());
  EXPECT_EQ(LogText(), before);
  EXPECT_EQ(form_->Controller()->Port, port_);
  EXPECT_TRUE(CanConnect(port_));
}

TEST_F(DesktopWindowTest, PictureOpensTheBrowserAtTheStartAddress) {
  const fs::path opened = folder_.app() / "opened.txt";
  const fs::path browser = folder_.app() / "browser.sh";
  // The script writes to a .part file and renames it, so opened.txt never exists half written and
  // PumpUntil can simply wait for it to appear.
  TempProgramFolder::Write(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" > " + opened.string() + ".part && mv " +
                                        opened.string() + ".part " + opened.string() + "\n");
  fs::permissions(browser, fs::perms::owner_all);
  ::setenv("BROWSER", browser.c_str(), 1);

  window_->Image1->do_callback();

  ASSERT_TRUE(PumpUntil([&] { return fs::exists(opened); }));
  EXPECT_EQ(TempProgramFolder::Read(opened), "http://127.0.0.1:" + std::to_string(port_) + "/$/start\n");
  ::unsetenv("BROWSER");
}

TEST_F(DesktopWindowTest, LogLinesFromOtherThreadsArriveInOrderAndTheOldestGo) {
  constexpr int kThreads = 4, kEach = 3000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Four threads add 3000 lines each, 12000 in all, while the main thread waits in join and
      // runs no FLTK loop.
      for (int i = 0; i < kEach; ++i) window_->AddLogLine("t" + std::to_string(t) + " " + std::to_string(i));
    });
  }
  for (auto& thread : threads) thread.join();
  const std::string last = "t0 " + std::to_string(kEach - 1);
  ASSERT_TRUE(PumpUntil([&] { return LogText().find(last) != std::string::npos; }));
  // Thread 0's last line says nothing about the others, so the last line of each thread is
  // awaited, newline included.
  ASSERT_TRUE(PumpUntil([&] {
    const auto text = LogText();
    for (int t = 0; t < kThreads; ++t) {
      if (text.find("t" + std::to_string(t) + " " + std::to_string(kEach - 1) + "\n") == std::string::npos) return false;
    }
    return true;
  }));

  const auto lines = Lines(LogText());
  EXPECT_GE(lines.size(), static_cast<std::size_t>(hw::TServerWindow::kMaxLogLines));
  // The log may run a tenth over its limit before it is cut back.
  EXPECT_LE(lines.size(), static_cast<std::size_t>(hw::TServerWindow::kMaxLogLines * 11 / 10));
  EXPECT_EQ(LogText().find("Server started"), std::string::npos) << "the oldest lines stay";
  std::vector<int> next(kThreads, -1);
  for (const auto& line : lines) {
    int t = 0, i = 0;
    ASSERT_EQ(std::sscanf(line.c_str(), "t%d %d", &t, &i), 2) << line;
    EXPECT_GT(i, next[t]) << line;
    next[t] = i;
  }
}

TEST(DesktopWindowMinimizeTest, MinimizeShowsTheWindowAsAnIcon) {
  hwtest::TestDisplay();
  hw::TServerWindow window;
  // Called before Show, because the initial state is a hint the window manager reads when the
  // window is first mapped.
  window.Minimize();
  window.Show();
  ASSERT_TRUE(PumpUntil([&] { return window.Form->shown(); }));
  hwtest::XConnection x;
  XWMHints* hints = XGetWMHints(x.get(), fl_xid(window.Form));
  ASSERT_NE(hints, nullptr);
  EXPECT_TRUE(hints->flags & StateHint);
  EXPECT_EQ(hints->initial_state, IconicState);
  // XGetWMHints returns memory that the caller has to free.
  XFree(hints);
}

}  // namespace
