// psf2font FONT.psf[.gz] OUT: writes the overlay's font block for the
// characters 0x20 to 0x7E of an 8 x 16 PSF console font.
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "psf_font.h"

// Returns 2 for a wrong argument count, 1 when any step throws, and 0 even if some characters have
// no glyph, which only earns a warning on stderr.
int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: psf2font FONT.psf[.gz] OUT\n");
        return 2;
    }
    try {
        psf::Font font = psf::parse(psf::read_file(argv[1]));
        // font_block refuses other widths itself but takes any height, so the 16 rows are enforced
        // only here.
        if (font.width != 8 || font.height != 16)
            throw std::runtime_error("an 8 x 16 font is needed, this one is " + std::to_string(font.width) + " x " +
                                     std::to_string(font.height));
        std::string missing;
        std::vector<uint8_t> block = psf::font_block(font, 0x20, 0x7E, &missing);
        if (!missing.empty()) std::fprintf(stderr, "psf2font: no glyph for %s; left blank\n", missing.c_str());
        // Opened only once the block is built, so a refused font leaves an existing output file
        // untouched.
        std::ofstream out(argv[2], std::ios::binary);
        out.write(reinterpret_cast<const char *>(block.data()), std::streamsize(block.size()));
        if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "psf2font: %s\n", e.what());
        return 1;
    }
    return 0;
}
