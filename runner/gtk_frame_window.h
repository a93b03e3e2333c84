#pragma once

// The runner's GtkWindow as the window-frame channel sees it.

#include "runner/frame_window.h"

typedef struct _GtkWindow GtkWindow;

namespace runner {

class GtkFrameWindow final : public FrameWindow {
public:
    explicit GtkFrameWindow(GtkWindow* window) : window_(window) {}
    ~GtkFrameWindow() override;

    bool isMapped() const override;
    unsigned state() const override;
    int x() const override;
    int y() const override;
    IntSize size() const override;
    IntSize gdkSize() const override;
    IntSize allocation() const override;
    IntSize minimumSize() const override;
    bool isWayland() const override;
    FrameInsets decorations() const override;
    std::vector<FrameRect> workAreas() const override;
    std::optional<int> primaryMonitor() const override;
    void move(int x, int y) override;
    void resize(int width, int height) override;
    void queueResize() override;
    void unfullscreen() override;
    void unmaximize() override;
    void maximize() override;

private:
    GtkWindow* window_; // not owned: the window owns the channel that owns this
};

} // namespace runner
