#include "server/ServerWindow.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_ask.H>
#include <cairo.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <numbers>
#include <vector>

#include "server/Desktop.h"
#include "server/ServerConsole.h"

// X.h names the first mouse button Button1, as the form names its button.
#undef Button1

namespace hw {

struct TServerWindow::LogQueue {
  std::mutex mutex;
  std::vector<std::string> lines;
  bool wakePending = false;          // a wake-up is on its way to the main thread
  TServerWindow* owner = nullptr;    // cleared when the window goes
  std::ostream* echo = nullptr;
};

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kFlushInterval = 0.5;  // seconds; catches a wake-up that FLTK could not queue

// The form a running window serves, for the display's loss (FLTK's fatal handler cannot return).
TFormCustom* runningForm = nullptr;

// Xlib reports a lost display through FLTK's fatal handler: the server still stops in order, so
// sessions end and the engine closes its files, before the process goes.
void DisplayLost(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  if (runningForm) runningForm->Close();
  std::cout.flush();
  std::_Exit(1);
}

// The picture's own button: a hand over it, so it reads as something to click.
class TPictureButton : public Fl_Button {
 public:
  using Fl_Button::Fl_Button;
  int handle(int event) override {
    if (event == FL_ENTER) window()->cursor(FL_CURSOR_HAND);
    if (event == FL_LEAVE) window()->cursor(FL_CURSOR_DEFAULT);
    return Fl_Button::handle(event);
  }
};

void SetColour(cairo_t* cr, unsigned rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0, (rgb & 255) / 255.0);
}

void RoundedRectangle(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// A browser window holding the program's clock (the logo of the pages), on a 64 × 64 grid.
void DrawLaunchPicture(cairo_t* cr) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);

  RoundedRectangle(cr, 4, 8, 56, 48, 6);
  SetColour(cr, 0xf4f7fb);
  cairo_fill_preserve(cr);
  cairo_save(cr);
  cairo_clip_preserve(cr);
  cairo_rectangle(cr, 0, 0, 64, 19);
  SetColour(cr, 0xd5e0ec);
  cairo_fill(cr);
  cairo_restore(cr);
  SetColour(cr, 0x8fa6bf);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  const unsigned dots[] = {0xe0685a, 0xf2b35b, 0x5fb36a};
  for (int i = 0; i < 3; ++i) {
    cairo_arc(cr, 11 + 6 * i, 13.5, 2, 0, 2 * kPi);
    SetColour(cr, dots[i]);
    cairo_fill(cr);
  }

  cairo_translate(cr, 32 - 12 * 1.4, 38 - 12 * 1.4);
  cairo_scale(cr, 1.4, 1.4);
  cairo_arc(cr, 12, 12, 10, 0, 2 * kPi);
  SetColour(cr, 0x1d5c96);
  cairo_fill(cr);
  cairo_move_to(cr, 12, 6.5);
  cairo_line_to(cr, 12, 12);
  cairo_rel_line_to(cr, 3.8, 2.3);
  SetColour(cr, 0xffffff);
  cairo_set_line_width(cr, 2.2);
  cairo_stroke(cr);
  cairo_move_to(cr, 7, 18.2);
  cairo_curve_to(cr, 8.4, 19.2, 10.1, 19.8, 12, 19.8);
  SetColour(cr, 0xf2b35b);
  cairo_set_line_width(cr, 1.6);
  cairo_stroke(cr);
}

// The picture as an RGBA image of size × size pixels.
std::unique_ptr<Fl_RGB_Image> LaunchPicture(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, size / 64.0, size / 64.0);
  DrawLaunchPicture(cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);

  // Cairo keeps premultiplied native-endian ARGB; FLTK wants straight RGBA bytes.
  auto* rgba = new uchar[static_cast<std::size_t>(size) * size * 4];
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      std::uint32_t pixel = 0;
      std::memcpy(&pixel, data + y * stride + x * 4, 4);
      const unsigned a = pixel >> 24;
      uchar* out = rgba + (static_cast<std::size_t>(y) * size + x) * 4;
      for (int c = 0; c < 3; ++c) {
        const unsigned v = (pixel >> (16 - 8 * c)) & 255;
        out[c] = static_cast<uchar>(a ? std::min(255u, (v * 255 + a / 2) / a) : 0);
      }
      out[3] = static_cast<uchar>(a);
    }
  }
  cairo_surface_destroy(surface);
  auto image = std::make_unique<Fl_RGB_Image>(rgba, size, size, 4);
  image->alloc_array = 1;
  return image;
}

void CloseAllWindows(void*) {
  while (Fl_Window* window = Fl::first_window()) window->hide();
}

void FlushTimer(void* self) {
  static_cast<TServerWindow*>(self)->FlushLog();
  Fl::repeat_timeout(kFlushInterval, FlushTimer, self);
}

}  // namespace

TServerWindow::TServerWindow(std::ostream* echo)
    : queue_(std::make_shared<LogQueue>()),
      logBuffer_(std::make_unique<Fl_Text_Buffer>()),
      picture_(LaunchPicture(64)),
      mainThread_(std::this_thread::get_id()) {
  queue_->owner = this;
  queue_->echo = echo;
  // Once per process, on the main thread: lets other threads wake the event loop.
  static const bool threadsOn = (Fl::lock(), true);
  (void)threadsOn;
  Fl::scheme("gtk+");
  fl_message_title_default("Hourwick Web");
  fl_close = "OK";  // the error box answers like the desktop's standard one

  Form = new Fl_Double_Window(kClientWidth, kClientHeight, TFormCustom::kCaption);
  Form->color(FL_BLACK);
  Form->xclass("hourwick");
  Form->icon(picture_.get());
  Form->callback(&TServerWindow::FormClose, this);

  Label1 = new Fl_Box(0, 10, kClientWidth, 36, TFormCustom::kCaption);
  Label1->labelfont(FL_HELVETICA_BOLD);
  Label1->labelsize(24);
  Label1->labelcolor(FL_WHITE);

  Image1 = new TPictureButton(16, 58, 64, 64);
  Image1->box(FL_NO_BOX);
  Image1->down_box(FL_NO_BOX);
  Image1->image(picture_.get());
  Image1->tooltip("Click here to launch the browser");
  Image1->callback(&TServerWindow::Image1Click, this);

  Label2 = new Fl_Box(176, 77, 50, 26, "Port");
  Label2->labelcolor(FL_WHITE);
  Label2->labelsize(14);
  Label2->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);

  Edit1 = new Fl_Input(232, 77, 80, 26);
  Edit1->textsize(14);
  // Enter in the box applies the port, as the button does.
  Edit1->when(FL_WHEN_ENTER_KEY_ALWAYS);
  Edit1->callback(&TServerWindow::Button1Click, this);

  Button1 = new Fl_Button(320, 77, 89, 26, "Update");
  Button1->labelsize(14);
  Button1->tooltip("Change the web server port");
  Button1->callback(&TServerWindow::Button1Click, this);

  memoLog = new Fl_Text_Display(16, 136, kClientWidth - 32, kClientHeight - 152);
  memoLog->buffer(logBuffer_.get());
  memoLog->textfont(FL_HELVETICA);
  memoLog->textsize(13);
  memoLog->wrap_mode(Fl_Text_Display::WRAP_AT_BOUNDS, 0);
  memoLog->scrollbar_align(FL_ALIGN_RIGHT);

  Form->resizable(memoLog);
  Form->end();
  Form->size_range(kClientWidth, kClientHeight, kClientWidth, kClientHeight);
}

TServerWindow::~TServerWindow() {
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    queue_->owner = nullptr;
  }
  Fl::remove_timeout(FlushTimer, this);
  Form->hide();
  delete Form;  // and its controls, before the buffer and the picture they use
}

void TServerWindow::AddLogLine(const std::string& line) {
  bool wake = false;
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    if (queue_->echo) *queue_->echo << line << '\n' << std::flush;
    queue_->lines.push_back(line);
    wake = !queue_->wakePending;
    queue_->wakePending = true;
  }
  if (std::this_thread::get_id() == mainThread_) {
    FlushLog();
  } else if (wake) {
    // The callback holds the queue, so a wake-up that arrives after the window went finds no owner.
    auto* ref = new std::shared_ptr<LogQueue>(queue_);
    if (Fl::awake(&TServerWindow::LogAwake, ref) != 0) {
      delete ref;
      std::lock_guard<std::mutex> lock(queue_->mutex);
      queue_->wakePending = false;
    }
  }
}

void TServerWindow::LogAwake(void* ref) {
  std::unique_ptr<std::shared_ptr<LogQueue>> queue(static_cast<std::shared_ptr<LogQueue>*>(ref));
  TServerWindow* owner = nullptr;
  {
    std::lock_guard<std::mutex> lock((*queue)->mutex);
    owner = (*queue)->owner;
  }
  if (owner) owner->FlushLog();
}

void TServerWindow::FlushLog() {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(queue_->mutex);
    lines.swap(queue_->lines);
    queue_->wakePending = false;
  }
  if (lines.empty()) return;
  std::string text;
  for (const auto& line : lines) text.append(line).push_back('\n');
  logBuffer_->append(text.c_str());
  logLines_ += static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  // Drops the oldest lines in batches, so a busy log does not trim on every line.
  if (logLines_ > kMaxLogLines + kMaxLogLines / 10) {
    logBuffer_->remove(0, logBuffer_->skip_lines(0, logLines_ - kMaxLogLines));
    logLines_ = kMaxLogLines;
  }
  memoLog->insert_position(logBuffer_->length());
  memoLog->show_insert_position();
}

void TServerWindow::ShowError(const std::string& message) { fl_alert("%s", message.c_str()); }

void TServerWindow::OpenBrowser(const std::string& url) {
  if (const std::string error = SpawnBrowser(url); !error.empty()) AddLogLine(error + ": " + url);
}

void TServerWindow::Minimize() {
  minimize_ = true;
  if (Form->shown()) Form->iconize();
}

void TServerWindow::Bind(TFormCustom& form) { form_ = &form; }

void TServerWindow::Show() {
  if (minimize_) {
    Form->iconize();
  } else {
    Form->show();
  }
  Edit1->take_focus();
  Fl::remove_timeout(FlushTimer, this);
  Fl::add_timeout(kFlushInterval, FlushTimer, this);
  FlushLog();
}

void TServerWindow::Run(TFormCustom& form) {
  Bind(form);
  Show();
  // A termination signal closes the window as the user would.
  std::thread([] {
    if (WaitForTerminationSignal() != 0) Fl::awake(&CloseAllWindows, nullptr);
  }).detach();
  runningForm = &form;
  Fl::fatal = &DisplayLost;
  while (Form->shown()) Fl::wait();
  runningForm = nullptr;
}

void TServerWindow::Image1Click(Fl_Widget*, void* self) {
  auto* window = static_cast<TServerWindow*>(self);
  if (window->form_) window->form_->Image1Click();
}

void TServerWindow::Button1Click(Fl_Widget*, void* self) {
  auto* window = static_cast<TServerWindow*>(self);
  if (!window->form_) return;
  window->form_->Edit1 = window->Edit1->value();
  window->form_->Button1Click();
}

void TServerWindow::FormClose(Fl_Widget* form, void*) {
  // Escape closes FLTK windows by default; a server stops only by closing its window.
  if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
  form->hide();
}

}  // namespace hw
