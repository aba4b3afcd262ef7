// How the Qt windows run a worker's call on the interface thread: a blocking queued call on the
// application object, which the event loop (a modal window's too) carries out.
#pragma once

#include <memory>

#include "frontend/ProgressLink.h"

namespace quill::gui {

class QtInterfaceThread : public frontend::InterfaceThread {
public:
    bool isCurrent() const override;
    void runAndWait(const std::function<void()>& call) override;

    // The one instance the windows share.
    static std::shared_ptr<QtInterfaceThread> instance();
};

}  // namespace quill::gui
