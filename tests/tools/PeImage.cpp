/*
 * Builds in memory a minimal PE32 file: a zero-filled 0x200-byte header block holding the MZ and
 * PE signatures, a file header, an optional header and one section entry, followed by the given
 * bytes as that section's raw data padded to the 0x200 file alignment. Each field is written
 * little-endian through Put, so any field not set stays zero.
 */
#include "tests/tools/PeImage.h"

#include <cstdint>

namespace tools_testing {

namespace {

// Writes the low bytes of value, least significant first: Put(image, 0x44, 0x14c, 2) stores 0x4c
// at 0x44 and 0x01 at 0x45. Each offset used here lies inside the 0x200-byte header string.
void Put(std::string& image, size_t at, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        image[at + i] = static_cast<char>(value >> (8 * i) & 0xff);
}

// Rounds up to a multiple: Align(5, 0x200) = 0x200, Align(0x200, 0x200) = 0x200, Align(0, 0x200) =
// 0.
uint32_t Align(uint32_t size, uint32_t alignment) { return (size + alignment - 1) / alignment * alignment; }

}  // namespace

std::string PeImageHolding(const std::string& data) {
    const uint32_t headers = 0x200, fileAlign = 0x200, sectionAlign = 0x1000;
    const uint32_t raw = Align(static_cast<uint32_t>(data.size()), fileAlign);
    std::string image(headers, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    // The 0x40 written here is the offset where the next line places the PE signature.
    Put(image, 0x3c, 0x40, 4);
    // The explicit length 4 keeps the two NUL bytes, which building from the bare literal would
    // cut off.
    image.replace(0x40, 4, std::string("PE\0\0", 4));
    // The file header: i386, one section, a 224-byte optional header, an executable image.
    Put(image, 0x44, 0x14c, 2);
    Put(image, 0x46, 1, 2);
    Put(image, 0x54, 0xe0, 2);
    Put(image, 0x56, 0x0102, 2);
    // The optional header (PE32).
    const size_t optional = 0x58;
    // The optional header follows the 20-byte file header that starts at 0x44: 0x44 + 0x14 = 0x58.
    Put(image, optional, 0x10b, 2);
    Put(image, optional + 8, raw, 4);              // SizeOfInitializedData
    Put(image, optional + 16, sectionAlign, 4);    // AddressOfEntryPoint
    Put(image, optional + 20, sectionAlign, 4);    // BaseOfCode
    Put(image, optional + 24, sectionAlign, 4);    // BaseOfData
    Put(image, optional + 28, 0x400000, 4);        // ImageBase
    Put(image, optional + 32, sectionAlign, 4);
    Put(image, optional + 36, fileAlign, 4);
    Put(image, optional + 40, 4, 2);               // operating system version 4.0
    Put(image, optional + 48, 4, 2);               // subsystem version 4.0
    // For 5 bytes of data raw is 0x200, and this comes to 0x1000 + 0x1000 = 0x2000.
    Put(image, optional + 56, sectionAlign + Align(raw, sectionAlign), 4);  // SizeOfImage
    Put(image, optional + 60, headers, 4);
    Put(image, optional + 68, 3, 2);               // the console subsystem
    Put(image, optional + 72, 0x100000, 4);
    Put(image, optional + 76, 0x1000, 4);
    Put(image, optional + 80, 0x100000, 4);
    Put(image, optional + 84, 0x1000, 4);
    Put(image, optional + 92, 16, 4);              // data directories, all empty
    // The one section.
    const size_t section = optional + 0xe0;
    // The section entry sits at 0x58 + 0xe0 = 0x138, right after an optional header of the size
    // written at 0x54, and its 40 bytes end at 0x160, inside the header block.
    image.replace(section, 5, ".data");
    Put(image, section + 8, static_cast<uint32_t>(data.size()), 4);
    Put(image, section + 12, sectionAlign, 4);
    Put(image, section + 16, raw, 4);
    Put(image, section + 20, headers, 4);
    Put(image, section + 36, 0xc0000040, 4);       // initialised data, read and write
    image += data;
    // Pads the data with zeros up to raw: 5 bytes of data give a file of 0x200 + 0x200 = 0x400
    // bytes.
    image.resize(headers + raw, '\0');
    return image;
}

}  // namespace tools_testing
