#pragma once
// Message sinks and video surfaces for Qt objects on the GUI thread.
#include <QImage>
#include <QPainter>
#include <QObject>
#include <QWidget>
#include <functional>
#include <memory>

#include "compat/messages.h"
#include "compat/videosurface.h"

namespace compat {

// Registers a sink whose handler runs on owner's thread (the GUI thread):
// Post queues an event; Send from another thread waits for the handler's
// result, from the owner's thread calls it directly. The sink unregisters
// itself when owner is destroyed. Answers the window handle.
HWND CreateQtSink(QObject* owner, MessageHandler handler,
                  std::shared_ptr<VideoSurface> surface = nullptr);

// The widget a window handle was made for with CreateQtSink, or nullptr (no
// such handle, or its owner is not a widget). GUI thread only. It works from
// any library in the process, since it asks Qt rather than a table of ours.
QWidget* WidgetOfHandle(HWND wnd);

// Whether windows can be made here: a widget application exists and this is
// its thread. Window libraries answer failure otherwise.
bool WidgetsReady();

// Whether this is the thread of the program's event loop (the GUI thread).
bool IsGuiThread();

// Handles the GUI thread's pending events once (the operator's input too
// unless userInput is false). Every wait of the program that lets events run
// inside a handler pumps through here, and while it does no window is freed
// under the handler that waits: an object whose deferred delete comes up
// inside a pump (deleteLater, a close with WA_DeleteOnClose, ReleaseWindow)
// is kept, hidden, until the outermost pump has returned; it is freed once
// the handler that pumped has returned to its event loop (never inside a
// later wait or modal loop of that handler).
void PumpEvents(bool userInput = true);
// Whether the GUI thread is inside PumpEvents now.
bool Pumping();
// Frees window at once, or, when a handler is pumping now, once the handler
// has returned (hidden meanwhile): what leaves a page or closes a window
// frees it this way.
void ReleaseWindow(QObject* window);
// Pumps (on the GUI thread; elsewhere it only sleeps) every millisecond until
// done() holds; done is asked after the first pump.
void PumpUntil(const std::function<bool()>& done, bool userInput = true);
// For tests: runs on the GUI thread at each turn of a wait of PumpUntil,
// inside it, before the turn's pump, with the number of such waits on the
// stack (1 for the outermost); while it answers true the wait goes on.
inline std::function<bool(int waits)> WhileWaiting;

// Waits until more than ms milliseconds passed on the tick counter (the loop
// runs at least once), or until done() holds; on the GUI thread its events
// run meanwhile, so that the windows paint and the desktop sees them alive.
void WaitWithEvents(DWORD ms, const std::function<bool()>& done = {});

// A widget that video plays into: its handle is a window handle whose
// surface paints the newest frame pushed from any thread, scaled to the widget.
class VideoWidget : public QWidget {
  Q_OBJECT
 public:
  explicit VideoWidget(QWidget* parent = nullptr, MessageHandler handler = {});
  ~VideoWidget() override;
  HWND Handle() const { return hwnd_; }
  std::shared_ptr<VideoSurface> Surface() const { return surface_; }
  long FramesPainted() const { return painted_; }
  // Pictures players handed the widget (however many were painted).
  long FramesReceived() const;
  // The frame shown now; none after the surface was cleared.
  std::shared_ptr<const VideoFrame> NewestFrame() const;

 protected:
  // What shows while no frame is there; black unless a subclass paints it.
  virtual void PaintIdle(QPainter& p);
  // Drawn over the frame or the idle picture.
  virtual void PaintOver(QPainter&) {}
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  class FrameSurface;
  std::shared_ptr<FrameSurface> surfaceImpl_;
  std::shared_ptr<VideoSurface> surface_;
  HWND hwnd_ = nullptr;
  long painted_ = 0;
};

}  // namespace compat
