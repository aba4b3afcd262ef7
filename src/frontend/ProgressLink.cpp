#include "ProgressLink.h"

namespace quill::frontend {

ProgressLink::ProgressLink(std::shared_ptr<InterfaceThread> interfaceThread, ProgressView* view)
    : interface_(std::move(interfaceThread)), view_(view)
{
}

void ProgressLink::deliver(const std::function<void(ProgressView&)>& apply)
{
    if (interface_->isCurrent()) {
        if (view_) apply(*view_);
        return;
    }
    // The view is looked up only once the call runs on the interface thread: it may have gone
    // in the meantime.
    interface_->runAndWait([this, &apply] {
        if (view_) apply(*view_);
    });
}

void ProgressLink::sendText(std::optional<std::string>& sent, const std::string& text,
                            void (ProgressView::*show)(const std::string&))
{
    if (!interface_->isCurrent()) {
        if (sent == text) return;
        sent = text;
    }
    deliver([&text, show](ProgressView& v) { (v.*show)(text); });
}

void ProgressLink::setTitle(const std::string& text)
{
    sendText(sentTitle_, text, &ProgressView::showTitle);
}

void ProgressLink::setDescription(const std::string& text)
{
    sendText(sentDescription_, text, &ProgressView::showDescription);
}

void ProgressLink::setProgress(std::int64_t current, std::int64_t total, std::int32_t step)
{
    // Counting here, on the caller's side, spares the worker a wait on the interface thread for
    // the calls that would change nothing.
    if (!throttle_.shows(step)) return;
    deliver([current, total](ProgressView& v) { v.showProgress(current, total); });
}

void ProgressLink::setBytes(std::uint64_t done, std::uint64_t total)
{
    if (!interface_->isCurrent() && done < total) {
        auto now = std::chrono::steady_clock::now();
        if (now - bytesSent_ < std::chrono::milliseconds(100)) return;
        bytesSent_ = now;
    }
    deliver([done, total](ProgressView& v) { v.showBytes(done, total); });
}

void ProgressLink::run(IProgressAction& action)
{
    deliver([&action](ProgressView& v) { v.run(action); });
}

void ProgressLink::finished(std::exception_ptr error)
{
    deliver([&error](ProgressView& v) { v.showFinished(error); });
    ended_ = true;
}

void ProgressLink::detach()
{
    view_ = nullptr;
}

}  // namespace quill::frontend
