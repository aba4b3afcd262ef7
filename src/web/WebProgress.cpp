/*
 * Gathers the build's separate reports into one set of fields and hands them together to a
 * JavaScript callback. The setters store their values and call send, which works out the rate and
 * drops a report that comes too soon. Nothing is queued: the next report carries the newest
 * values.
 */
#include "WebProgress.h"

namespace quill::web {

using emscripten::val;

WebProgress::WebProgress(val report) : report_(std::move(report)) {}

void WebProgress::setTitle(const std::string& text)
{
    // The same title again must not restart the phase, or its counts and clock would be lost.
    if (text == title_) return;
    title_ = text;
    description_.clear();
    current_ = total_ = 0;
    bytesDone_ = bytesTotal_ = 0;
    phaseBytesKnown_ = false;
    phaseStart_ = Clock::now();
    send(true);
}

void WebProgress::setDescription(const std::string& text)
{
    description_ = text;
    send(false);
}

void WebProgress::setProgress(std::int64_t current, std::int64_t total, std::int32_t)
{
    current_ = current;
    total_ = total;
    send(false);
}

void WebProgress::setBytes(std::uint64_t done, std::uint64_t total)
{
    // The rate counts from the first report of the phase: a phase may start with bytes that an
    // earlier one already moved (the CSO phase starts where the image's writing ended).
    if (!phaseBytesKnown_) {
        phaseBytesKnown_ = true;
        phaseStartBytes_ = done;
        phaseStart_ = Clock::now();
    }
    bytesDone_ = done;
    bytesTotal_ = total;
    send(false);
}

void WebProgress::run(IProgressAction&) {}

void WebProgress::finished(std::exception_ptr error)
{
    error_ = error;
}

void WebProgress::send(bool force)
{
    const Clock::time_point now = Clock::now();
    if (!force && now - lastSent_ < std::chrono::milliseconds(100)) return;
    lastSent_ = now;
    const double seconds = std::chrono::duration<double>(now - phaseStart_).count();
    double rate = 0;
    double left = -1;
    // With 100 MB done at the phase's first report and 300 of 500 MB ten seconds later, the rate
    // is 20 MB/s and 10 seconds are left. The comparison keeps the unsigned difference from
    // wrapping and the rate above zero for the division.
    if (phaseBytesKnown_ && seconds > 0.5 && bytesDone_ > phaseStartBytes_) {
        rate = double(bytesDone_ - phaseStartBytes_) / seconds;
        left = bytesTotal_ > bytesDone_ ? double(bytesTotal_ - bytesDone_) / rate : 0;
    }
    val r = val::object();
    r.set("title", title_);
    r.set("description", description_);
    // JavaScript numbers are doubles, exact for whole counts up to 2^53.
    r.set("current", double(current_));
    r.set("total", double(total_));
    r.set("bytesDone", double(bytesDone_));
    r.set("bytesTotal", double(bytesTotal_));
    r.set("rate", rate);
    r.set("secondsLeft", left);
    report_(r);
}

}  // namespace quill::web
