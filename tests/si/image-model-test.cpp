/*
 * Checks the in-memory pictures: colour packing and distance, conversion to narrower bit fields,
 * 32-bit and palette bitmaps, the view of a single colour byte, and the operations they share as
 * images. Pixels go in through set or set32 and come back through get, get32 or getColor, and the
 * tests compare these with the raw bytes or the palette to show what an operation really changed.
 * Many expected values follow from integer arithmetic that cuts or rounds, so they are exact and
 * not approximate. Each test builds its own small bitmaps and depends on no other test.
 */
#include <gtest/gtest.h>

#include "TestUtil.h"
#include "si/Bitmap32.h"
#include "si/Bitmap32Channel.h"
#include "si/Bitmap8.h"
#include "si/ColorFormat.h"
#include "si/RGBA.h"

using namespace quill;

namespace {

// Builds a palette bitmap whose pixels all start at index 0. The palette count has to be set
// before the colours, because setPaletteColor throws for an index at or past the count.
std::shared_ptr<Bitmap8> paletteOf(std::initializer_list<RGBA> colours, int w = 2, int h = 2)
{
    auto b = std::make_shared<Bitmap8>(w, h);
    b->setPaletteCount(int(colours.size()));
    int i = 0;
    for (RGBA c : colours) b->setPaletteColor(i++, c);
    return b;
}

}  // namespace

TEST(RGBA, PacksInMemoryOrderAndPrints)
{
    RGBA c(0x12, 0x34, 0x56, 0x78);
    // Red is the lowest byte and alpha the highest, so the hex digits read in reverse order of the
    // constructor arguments.
    EXPECT_EQ(c.packed(), 0x78563412u);
    EXPECT_EQ(RGBA::fromPacked(0x78563412u), c);
    EXPECT_EQ(c.toString(), "RGBA(12,34,56,78)");
}

TEST(RGBA, DistanceWeighsColourByAlpha)
{
    // Each colour channel is multiplied by its own alpha before comparing, so two fully
    // transparent colours are at distance 0 however much they differ.
    EXPECT_EQ(colorDistance(RGBA(255, 0, 0, 0), RGBA(0, 0, 255, 0)), 0u);
    // |10*255 - 20*255| + 0 + 0 + 0
    EXPECT_EQ(colorDistance(RGBA(10, 0, 0, 255), RGBA(20, 0, 0, 255)), 2550u);
    // alpha term: |255^2 - 0|
    EXPECT_EQ(colorDistance(RGBA(0, 0, 0, 255), RGBA(0, 0, 0, 0)), 65025u);
}

TEST(ColorFormat, ScalesToTheNearestValue)
{
    EXPECT_EQ(ColorFormat::packChannel(200, 5), 24u);   // 200 * 31 / 255 = 24.3
    EXPECT_EQ(ColorFormat::unpackChannel(24, 5), 197);  // 24 * 255 / 31 = 197.4
    EXPECT_EQ(ColorFormat::packChannel(255, 6), 63u);
    EXPECT_EQ(ColorFormat::unpackChannel(1, 1), 255);
    // 33 * 31 / 255 = 4.01, 37 * 31 / 255 = 4.498, 38 * 31 / 255 = 4.62
    EXPECT_EQ(ColorFormat::packChannel(37, 5), 4u);
    // Together with 37 this pins down rounding to the nearest value: 4.62 goes up to 5, while
    // 4.498 stays at 4.
    EXPECT_EQ(ColorFormat::packChannel(38, 5), 5u);
    EXPECT_EQ(ColorFormat::unpackChannel(1, 2), 85);  // 1 * 255 / 3
    EXPECT_EQ(ColorFormat::packChannel(7, 8), 7u);
    // A channel of width 0 has a maximum of 0, which cannot serve as a divisor when unpacking, so
    // both directions must give 0 for it.
    EXPECT_EQ(ColorFormat::packChannel(99, 0), 0u);
    EXPECT_EQ(ColorFormat::unpackChannel(5, 0), 0);
}

TEST(ColorFormat, BuiltInDescriptors)
{
    RGBA white(255, 255, 255, 255);
    EXPECT_EQ(ColorFormat::RGBA8888.pack(RGBA(1, 2, 3, 4)), 0x04030201u);
    EXPECT_EQ(ColorFormat::RGBA5551.pack(white), 0xFFFFu);
    EXPECT_EQ(ColorFormat::RGB565.pack(white), 0xFFFFu);
    // Blue takes the top five bits: 31 << 11 = 0xF800.
    EXPECT_EQ(ColorFormat::RGB565.pack(RGBA(0, 0, 255, 255)), 0xF800u);
    // The 5:6:5 descriptor has no alpha: colours unpack with alpha 0.
    EXPECT_EQ(ColorFormat::RGB565.unpack(0xFFFF), RGBA(255, 255, 255, 0));
    // Bit 15 alone is the alpha of 5:5:5:1, and a single set bit expands to 255.
    EXPECT_EQ(ColorFormat::RGBA5551.unpack(0x8000), RGBA(0, 0, 0, 255));
}

TEST(Bitmap32, NewPicturesAreTransparentBlack)
{
    Bitmap32 b(3, 2);
    EXPECT_EQ(b.bitsPerPixel(), 32);
    EXPECT_EQ(b.get32(2, 1), kTransparentBlack);
    EXPECT_EQ(b.data(), Bytes(24, 0));
    EXPECT_FALSE(b.isPaletted());
    EXPECT_THROW_MSG(Bitmap32(-1, 2), "Invalid picture size -1x2");
}

TEST(Bitmap32, OutsideIsIgnoredAndReadsZero)
{
    Bitmap32 b(2, 2);
    // In a 2 x 2 picture an unchecked x of 2 in row 0 would fall on pixel (0, 1), so the all-zero
    // data below shows that the column is checked and not just the total offset.
    b.set(2, 0, 0xFFFFFFFF);
    b.set(-1, 0, 0xFFFFFFFF);
    EXPECT_EQ(b.get(2, 0), 0u);
    EXPECT_EQ(b.get(0, -1), 0u);
    // Callers of pixelAt must be ready for a null pointer, since coordinates outside the picture
    // do not throw.
    EXPECT_EQ(b.pixelAt(2, 0), nullptr);
    EXPECT_EQ(b.data(), Bytes(16, 0));
}

TEST(Bitmap32, ColourKeyHidesPixelsWithoutChangingThem)
{
    auto b = std::make_shared<Bitmap32>(2, 1);
    b->set32(0, 0, RGBA(1, 2, 3, 255));
    b->set32(1, 0, RGBA(9, 9, 9, 255));
    b->makeTransparent(RGBA(1, 2, 3, 255));
    // The key takes effect when get32 reads the pixel; the stored bytes, compared below, still
    // hold the colour.
    EXPECT_EQ(b->get32(0, 0), kTransparentBlack);
    EXPECT_EQ(b->get32(1, 0), RGBA(9, 9, 9, 255));
    EXPECT_EQ(b->data(), (Bytes{1, 2, 3, 255, 9, 9, 9, 255}));
    // A clone has the pixels and the key value, but the key is not enabled.
    auto copy = std::static_pointer_cast<Bitmap32>(b->clone());
    EXPECT_EQ(copy->get32(0, 0), RGBA(1, 2, 3, 255));
    EXPECT_FALSE(copy->colorKeyEnabled());
    EXPECT_EQ(copy->colorKey(), RGBA(1, 2, 3, 255));
}

TEST(Bitmap32, ApplyChangesInPlaceOrOnACopy)
{
    auto b = std::make_shared<Bitmap32>(2, 1);
    b->set32(1, 0, RGBA(10, 20, 30, 40));
    auto invert = [](int, int, RGBA c) { return RGBA(255 - c.r, c.g, c.b, c.a); };
    // With true the function runs on a clone and the original stays as it was; with false it
    // changes the picture and returns that same object.
    ImagePtr copy = b->apply(true, invert);
    EXPECT_NE(copy.get(), b.get());
    EXPECT_EQ(copy->get32(1, 0), RGBA(245, 20, 30, 40));
    EXPECT_EQ(b->get32(1, 0), RGBA(10, 20, 30, 40));
    EXPECT_EQ(b->apply(false, invert).get(), b.get());
    // This pixel was transparent black, so red becomes 255 - 0 while alpha stays 0.
    EXPECT_EQ(b->get32(0, 0), RGBA(255, 0, 0, 0));
}

TEST(Bitmap32, MostFrequentColorsAndToBitmap8)
{
    auto b = std::make_shared<Bitmap32>(5, 1);
    RGBA red(255, 0, 0, 255), blue(0, 0, 255, 255), darkRed(200, 0, 0, 255);
    b->set32(0, 0, red);
    b->set32(1, 0, red);
    b->set32(2, 0, blue);
    b->set32(3, 0, blue);
    b->set32(4, 0, darkRed);
    // Red and blue tie with two pixels each, and red, which occurs first in the picture, is
    // expected first. Asking for more colours than exist returns just the three that do.
    EXPECT_EQ(b->mostFrequentColors(2), (std::vector<RGBA>{red, blue}));
    EXPECT_EQ(b->mostFrequentColors(10).size(), 3u);

    auto b8 = b->toBitmap8(2);
    EXPECT_EQ(b8->palette(), (std::vector<RGBA>{red, blue}));
    EXPECT_EQ(b8->get(0, 0), 0u);
    EXPECT_EQ(b8->get(2, 0), 1u);
    // Dark red maps to the nearest entry, red.
    EXPECT_EQ(b8->get(4, 0), 0u);
}

TEST(Bitmap32, ReducedPaletteSwapsNearColoursForFarOnes)
{
    auto b = std::make_shared<Bitmap32>(6, 1);
    // Counts: red 3, dark red 2, blue 1: n = 2 keeps red and trades dark red (nearest to red)
    // for blue (farthest from red).
    RGBA red(255, 0, 0, 255), darkRed(250, 0, 0, 255), blue(0, 0, 255, 255);
    for (int x = 0; x < 3; ++x) b->set32(x, 0, red);
    b->set32(3, 0, darkRed);
    b->set32(4, 0, darkRed);
    b->set32(5, 0, blue);
    // reducedPalette prints its progress, and the test checks that text too, so a change to the
    // output breaks it.
    testing::internal::CaptureStdout();
    std::vector<RGBA> p = b->reducedPalette(2);
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0], red);
    // Blue is 65025 + 65025 = 130050 away from red, against 1275 for dark red, so it wins the
    // second place although it has fewer pixels.
    EXPECT_EQ(p[1], blue);
    // Position 0: nearest is position 1 at 5 * 255 = 1275; position 1 was replaced. Then the
    // count of listed colours.
    EXPECT_EQ(out, "1275, 1\n3\n");
}

TEST(Bitmap32, ReducedPaletteReportsNoNearestColour)
{
    auto b = std::make_shared<Bitmap32>(1, 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(b->reducedPalette(1).size(), 1u);
    // With a single colour there is nothing to compare it with, so the search ends with its
    // starting values: the largest 32-bit unsigned number as distance and -1 as position.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "4294967295, -1\n1\n");
}

TEST(Bitmap32Channel, ViewsOneByteOfTheOwner)
{
    auto b = std::make_shared<Bitmap32>(2, 1);
    b->set32(0, 0, RGBA(1, 2, 3, 4));
    ImagePtr green = b->channel(1);
    EXPECT_EQ(green->bitsPerPixel(), 8);
    EXPECT_TRUE(green->isPaletted());
    EXPECT_EQ(green->paletteCount(), 0);
    EXPECT_EQ(green->get(0, 0), 2u);
    // Outside the picture the view reads as all bits set, unlike Bitmap32, which gives 0.
    EXPECT_EQ(green->get(5, 0), 0xFFFFFFFFu);
    // Writes go straight through to the owner. Only the low byte of 0x1FF is kept, and the
    // neighbouring channels stay untouched.
    green->set(0, 0, 0x1FF);
    EXPECT_EQ(b->get32(0, 0), RGBA(1, 0xFF, 3, 4));
    EXPECT_EQ(green->getColor(1, 0), RGBA(0, 0, 0, 255));
    // The view counts as paletted but has no entries; its colours are computed as opaque greys
    // from the index.
    EXPECT_EQ(green->getPaletteColor(7), RGBA(7, 7, 7, 255));
    EXPECT_THROW_MSG(green->get32(0, 0), "Not implemented (get32)");
    EXPECT_THROW_MSG(b->channel(4), "Channel index 4 out of range");
}

TEST(Bitmap8, PaletteAccess)
{
    auto b = std::make_shared<Bitmap8>(1, 1);
    EXPECT_EQ(b->get32(0, 0), kTransparentBlack);  // empty palette
    b->setPaletteCount(16);
    for (int i = 0; i < 16; ++i) b->setPaletteColor(i, RGBA(std::uint8_t(i), 0, 0, 255));
    b->set(0, 0, 20);
    // An index past the palette wraps around for pixels: 20 % 16 = 4. Asking the palette itself
    // for entry 20 throws instead.
    EXPECT_EQ(b->get32(0, 0), RGBA(4, 0, 0, 255));
    // A pixel shows the same colour whichever way it is read: files do hold indices past their
    // palette.
    EXPECT_EQ(b->getColor(0, 0), RGBA(4, 0, 0, 255));
    EXPECT_THROW_MSG(b->getPaletteColor(20), "Palette index 20 out of range (16 entries)");
    EXPECT_THROW_MSG(b->setPaletteColor(16, RGBA()), "Palette index 16 out of range (16 entries)");
    b->set(0, 0, 0x1FF);
    EXPECT_EQ(b->get(0, 0), 0xFFu);
    EXPECT_EQ(b->get(1, 0), 0u);
    b->swapPaletteEntries(1, 2);
    EXPECT_EQ(b->getPaletteColor(1), RGBA(2, 0, 0, 255));
    b->swapPaletteEntries(1, 16);  // one side missing: nothing happens
    EXPECT_EQ(b->getPaletteColor(1), RGBA(2, 0, 0, 255));
    b->setPaletteCount(17);
    // Growing the palette fills the new entry with transparent black.
    EXPECT_EQ(b->getPaletteColor(16), kTransparentBlack);
    EXPECT_EQ(b->palette().size(), 17u);
}

TEST(Image, NearestPaletteIndexTakesTheLowerIndexOnTies)
{
    auto b = paletteOf({RGBA(0, 0, 0, 255), RGBA(10, 0, 0, 255), RGBA(20, 0, 0, 255)});
    // 15 lies 5 * 255 = 1275 from both 10 and 20, so the lower index 1 is taken.
    EXPECT_EQ(b->nearestPaletteIndex(RGBA(15, 0, 0, 255)), 1);
    EXPECT_EQ(b->nearestPaletteIndex(RGBA(19, 0, 0, 255)), 2);
    // An empty palette also gives 0, so the result is not proof that entry 0 exists.
    EXPECT_EQ(Bitmap8(1, 1).nearestPaletteIndex(RGBA(1, 1, 1, 1)), 0);
}

TEST(Image, BaseOperationsFailWithTheirTexts)
{
    auto b8 = paletteOf({RGBA(1, 1, 1, 255)});
    auto b32 = std::make_shared<Bitmap32>(1, 1);
    EXPECT_THROW_MSG(b8->set32(0, 0, RGBA()), "Not implemented (set32)");
    EXPECT_THROW_MSG(b8->createPalette(4), "Not implemented: createPalette");
    EXPECT_THROW_MSG(b8->channel(0), "Channel getter not implemented");
    // Working on a copy needs clone, which returns null for Bitmap8 as checked below; apply
    // reports that as an exception.
    EXPECT_THROW_MSG(b8->apply(true, [](int, int, RGBA c) { return c; }), "Not implemented (clone)");
    // With true, a target with a palette asks the colour source to be reduced to a new one through
    // createPalette, which fails here.
    EXPECT_THROW_MSG(b8->copyFrom(*b32, true), "Not implemented: createPalette");
    EXPECT_EQ(b8->clone(), nullptr);
}

TEST(Image, CopyFromBetweenPalettedImagesCopiesPaletteAndIndices)
{
    auto src = paletteOf({RGBA(1, 1, 1, 255), RGBA(2, 2, 2, 255), RGBA(3, 3, 3, 255)});
    src->set(1, 1, 2);
    auto dst = std::make_shared<Bitmap8>(2, 2);
    // The target starts with an empty palette, so the copy has to set the count as well as the
    // colours.
    dst->copyFrom(*src, false);
    EXPECT_EQ(dst->paletteCount(), 3);
    EXPECT_EQ(dst->getPaletteColor(2), RGBA(3, 3, 3, 255));
    EXPECT_EQ(dst->get(1, 1), 2u);
}

TEST(Image, CopyFromColoursIntoPaletteKeepsThePalette)
{
    auto src = std::make_shared<Bitmap32>(3, 1);
    src->set32(0, 0, RGBA(250, 0, 0, 255));
    src->set32(1, 0, RGBA(0, 0, 240, 255));
    src->set32(2, 0, RGBA(9, 9, 9, 255));
    auto dst = paletteOf({RGBA(0, 0, 0, 255), RGBA(255, 0, 0, 255), RGBA(0, 0, 255, 255)}, 2, 2);
    // The target keeps its own three entries and gets the nearest index for each pixel. The
    // source's third column has no place in a target two pixels wide and is dropped.
    dst->copyFrom(*src, false);
    EXPECT_EQ(dst->paletteCount(), 3);
    EXPECT_EQ(dst->getPaletteColor(1), RGBA(255, 0, 0, 255));
    EXPECT_EQ(dst->get(0, 0), 1u);
    EXPECT_EQ(dst->get(1, 0), 2u);
    EXPECT_EQ(dst->get(0, 1), 0u);  // untouched: the source has one row
    // Paletted into colour: the source's colours.
    auto back = std::make_shared<Bitmap32>(2, 2);
    back->copyFrom(*dst, false);
    // The result is the palette's 255, not the 240 of the first source: the rounding to a palette
    // entry is permanent.
    EXPECT_EQ(back->get32(1, 0), RGBA(0, 0, 255, 255));
}

TEST(Image, DrawOntoWithOpacityZeroScalesTheTargetByItsAlpha)
{
    Bitmap32 source(1, 1);
    source.set32(0, 0, RGBA(255, 255, 255, 255));
    Bitmap32 target(1, 1);
    target.set32(0, 0, RGBA(200, 100, 50, 128));
    source.drawOnto(target, 0, 0, 0.0f);
    // Nothing of the source is mixed in, but the target's colours are still multiplied by its
    // alpha: 200 * 128 / 255 = 100.4, cut to 100. The alpha itself stays 128.
    EXPECT_EQ(target.get32(0, 0), RGBA(100, 50, 25, 128));
}

TEST(Image, DrawOntoSumsAlphaAndIgnoresPixelsOutside)
{
    Bitmap32 source(2, 1);
    source.set32(0, 0, RGBA(255, 0, 0, 255));
    source.set32(1, 0, RGBA(255, 0, 0, 255));
    // The target is one pixel wide, so the source's second pixel falls outside it.
    Bitmap32 target(1, 1);
    target.set32(0, 0, RGBA(0, 0, 255, 255));
    source.drawOnto(target, 0, 0, 0.5f);
    // s.a = 0.5, k = 0.5: red 127.5, blue 127.5, alpha 0.5 + 1 clamped.
    EXPECT_EQ(target.get32(0, 0), RGBA(127, 0, 127, 255));
}

TEST(Image, MakeTransparentOnAPaletteChangesEntries)
{
    auto b = paletteOf({RGBA(1, 2, 3, 255), RGBA(4, 5, 6, 255), RGBA(1, 2, 3, 255)});
    // Unlike the key of a Bitmap32 this overwrites the palette, so the old colour is gone. Both
    // entries that hold the colour change, not just the first.
    b->makeTransparent(RGBA(1, 2, 3, 255));
    EXPECT_EQ(b->getPaletteColor(0), kTransparentBlack);
    EXPECT_EQ(b->getPaletteColor(1), RGBA(4, 5, 6, 255));
    EXPECT_EQ(b->getPaletteColor(2), kTransparentBlack);
}
