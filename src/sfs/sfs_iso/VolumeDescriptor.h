// A 2048-byte ISO 9660 volume descriptor (ECMA-119 8.4), kept as raw bytes so that a
// descriptor read from a disc is written back with every byte that quill does not set. The
// fields quill reads or writes:
//
//    0    1  type: 1 primary, 255 set terminator
//    1    5  "CD001"
//    6    1  version, 1
//    8   32  system identifier          40   32  volume identifier
//   80    8  volume space size in sectors, both-endian 32
//  120    4  volume set size, both-endian 16
//  124    4  volume sequence number, both-endian 16
//  128    4  logical block size, both-endian 16
//  132    8  path table size in bytes, both-endian 32
//  140    4  L path table sector       144    4  optional L path table sector
//  148    4  M path table sector (BE)  152    4  optional M path table sector (BE)
//  156   34  root directory record
//  190  128  volume set id     318  128  publisher id     446  128  data preparer id
//  574  128  application id   702   37  copyright file   739   37  abstract file
//  776   37  bibliographic file
//  813   17  creation date     830   17  modification date
//  847   17  expiration date   864   17  effective date
//  881    1  file structure version
//  883  512  application use   1395  653  reserved
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "DirectoryRecord.h"
#include "IsoDate.h"

namespace quill {

class VolumeDescriptor {
public:
    static constexpr std::size_t kSize = 2048;

    enum Type : std::uint8_t { Primary = 1, SetTerminator = 255 };

    enum Offset : std::size_t {
        SystemId = 8,
        VolumeId = 40,
        VolumeSpaceSize = 80,
        VolumeSetSize = 120,
        VolumeSequenceNumber = 124,
        LogicalBlockSize = 128,
        PathTableSize = 132,
        LPathTable = 140,
        OptionalLPathTable = 144,
        MPathTable = 148,
        OptionalMPathTable = 152,
        RootRecord = 156,
        VolumeSetId = 190,
        PublisherId = 318,
        PreparerId = 446,
        ApplicationId = 574,
        CopyrightFile = 702,
        AbstractFile = 739,
        BibliographicFile = 776,
        CreationDate = 813,
        ModificationDate = 830,
        ExpirationDate = 847,
        EffectiveDate = 864,
        FileStructureVersion = 881,
        ApplicationUse = 883,
    };

    // All zero: not yet a descriptor of any type.
    VolumeDescriptor() = default;
    // A descriptor of the given type with "CD001", version 1 and zeros elsewhere; a primary
    // descriptor also gets its four volume dates unset.
    static VolumeDescriptor make(Type type);

    std::uint8_t* data() { return bytes_.data(); }
    const std::uint8_t* data() const { return bytes_.data(); }

    std::uint8_t type() const { return bytes_[0]; }
    // Type 1 with the standard identifier "CD001".
    bool is_primary() const;
    DirectoryRecord root_record() const { return DirectoryRecord::decode(bytes_.data() + RootRecord); }

    // Copies the text's bytes up to the field size and fills the rest with spaces.
    void set_text(std::size_t offset, std::size_t size, std::string_view text);
    void set_both16(std::size_t offset, std::uint16_t v);
    void set_both32(std::size_t offset, std::uint32_t v);
    void set_le32(std::size_t offset, std::uint32_t v);
    void set_be32(std::size_t offset, std::uint32_t v);
    void set_date(std::size_t offset, const VolumeDate& date);
    void set_byte(std::size_t offset, std::uint8_t v) { bytes_[offset] = v; }

private:
    std::array<std::uint8_t, kSize> bytes_{};
};

}  // namespace quill
