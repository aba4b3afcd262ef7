/*
 * Stores and serves full-colour pixels, and derives palettes and indexed pictures from them. Reads
 * through get apply the colour key, while pixelAt, data, clone and countColors work on the stored
 * values. toBitmap8 takes its palette from mostFrequentColors, which lists countColors from the
 * top, then maps the pixels as get32 shows them; reducedPalette starts from the same list and
 * trades near neighbours for distant colours.
 */
#include "Bitmap32.h"

#include <algorithm>
#include <unordered_map>

#include <fmt/printf.h>

#include "Bitmap32Channel.h"
#include "Bitmap8.h"
#include "base/Error.h"
#include "platform/Diagnostics.h"

namespace quill {

Bitmap32::Bitmap32(int width, int height) : width_(width), height_(height)
{
    // A negative side must be refused before the cast to size_t below, which would turn -1 into a
    // huge count.
    checkPictureSize(width, height);
    pixels_.assign(std::size_t(width) * std::size_t(height), 0);
}

void Bitmap32::set(int x, int y, std::uint32_t value)
{
    if (std::uint32_t* p = pixelAt(x, y)) *p = value;
}

std::uint32_t Bitmap32::get(int x, int y) const
{
    if (!contains(x, y)) return 0;
    std::uint32_t value = pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
    // The comparison takes the whole packed value, so a pixel of the same red, green and blue but
    // another alpha is not hidden.
    if (keyEnabled_ && value == key_.packed()) return kTransparentBlack.packed();
    return value;
}

Bytes Bitmap32::data() const
{
    Bytes out(pixels_.size() * 4);
    for (std::size_t i = 0; i < pixels_.size(); ++i) putLe32(&out[i * 4], pixels_[i]);
    return out;
}

ImagePtr Bitmap32::clone() const
{
    auto copy = std::make_shared<Bitmap32>(width_, height_);
    copy->pixels_ = pixels_;
    copy->key_ = key_;
    return copy;
}

void Bitmap32::makeTransparent(RGBA colour)
{
    keyEnabled_ = true;
    key_ = colour;
}

ImagePtr Bitmap32::channel(int index)
{
    if (index < 0 || index > 3) fail(fmt::sprintf("Channel index %d out of range", index));
    // The view holds a shared pointer to this picture, so the picture itself must already be owned
    // by a shared_ptr.
    return std::make_shared<Channel>(std::static_pointer_cast<Bitmap32>(shared_from_this()), index);
}

std::uint32_t* Bitmap32::pixelAt(int x, int y)
{
    if (!contains(x, y)) return nullptr;
    return &pixels_[std::size_t(y) * std::size_t(width_) + std::size_t(x)];
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> Bitmap32::countColors() const
{
    std::unordered_map<std::uint32_t, std::uint64_t> counts;
    for (std::uint32_t v : pixels_) ++counts[v];
    std::vector<std::pair<std::uint32_t, std::uint64_t>> list(counts.begin(), counts.end());
    // Descending count; equal counts by ascending value, so that results do not depend on the
    // hash map's order.
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return list;
}

std::vector<RGBA> Bitmap32::mostFrequentColors(int n) const
{
    std::vector<RGBA> out;
    for (const auto& [value, count] : countColors()) {
        if (int(out.size()) >= n) break;
        out.push_back(RGBA::fromPacked(value));
    }
    return out;
}

std::vector<RGBA> Bitmap32::reducedPalette(int n) const
{
    auto counted = countColors();
    std::size_t singles = 0;
    for (const auto& entry : counted)
        if (entry.second == 1) ++singles;
    // Colours seen once are dropped only if more than 512 others remain: of 600 colours, 80
    // singles are dropped because 520 remain, but 100 singles are kept because only 500 would.
    if (singles > 0 && counted.size() - singles > 512)
        std::erase_if(counted, [](const auto& entry) { return entry.second == 1; });

    std::vector<RGBA> colours;
    colours.reserve(counted.size());
    for (const auto& entry : counted) colours.push_back(RGBA::fromPacked(entry.first));
    std::vector<bool> replaced(colours.size(), false);
    // More colours than the picture has cannot be returned; the palette is then all of them.
    std::size_t limit = std::min<std::size_t>(n > 0 ? std::size_t(n) : 0, colours.size());

    for (std::size_t i = 0; i < limit; ++i) {
        // An entry swapped in from beyond the limit starts no search of its own, though a later i
        // may still pick it as its nearest and swap it out again.
        if (replaced[i]) continue;
        std::uint32_t nearestDistance = UINT32_MAX;
        long long nearest = -1;
        for (std::size_t j = i + 1; j < limit; ++j) {
            std::uint32_t d = colorDistance(colours[i], colours[j]);
            // Equal distances go to the later j, which in the unswapped list is the colour with no
            // higher count.
            if (d <= nearestDistance) {
                nearestDistance = d;
                nearest = (long long)j;
            }
        }
        long long farthest = -1;
        std::uint32_t farthestDistance = 0;
        for (std::size_t j = limit; j < colours.size(); ++j) {
            std::uint32_t d = colorDistance(colours[i], colours[j]);
            if (farthest < 0 || d >= farthestDistance) {
                farthestDistance = d;
                farthest = (long long)j;
            }
        }
        // The last i below the limit has no nearest, and a picture with no colours beyond the
        // limit has no farthest; either way nothing is swapped.
        if (nearest >= 0 && farthest >= 0) {
            std::swap(colours[std::size_t(nearest)], colours[std::size_t(farthest)]);
            replaced[std::size_t(nearest)] = true;
        }
        diagnostic(fmt::sprintf("%d, %d", std::uint64_t(nearestDistance), nearest));
    }
    diagnostic(fmt::sprintf("%d", colours.size()));
    colours.resize(limit);
    return colours;
}

std::shared_ptr<Bitmap8> Bitmap32::toBitmap8(int n) const
{
    auto out = std::make_shared<Bitmap8>(width_, height_);
    // With n of 0 or less the palette is empty, nearestPaletteIndex returns 0 and every index
    // stays 0.
    std::vector<RGBA> palette = mostFrequentColors(n);
    out->setPaletteCount(int(palette.size()));
    for (std::size_t i = 0; i < palette.size(); ++i) out->setPaletteColor(int(i), palette[i]);
    // Each distinct colour is matched once. The table is keyed by the colour as get32 reads it,
    // so that pixels hidden by an enabled colour key map to the entry nearest transparent black.
    std::unordered_map<std::uint32_t, std::uint32_t> table;
    for (int y = 0; y < height_; ++y) {
        for (int x = 0; x < width_; ++x) {
            RGBA colour = get32(x, y);
            auto it = table.find(colour.packed());
            if (it == table.end())
                it = table.emplace(colour.packed(), std::uint32_t(out->nearestPaletteIndex(colour))).first;
            out->set(x, y, it->second);
        }
    }
    return out;
}

}  // namespace quill
