// Build tool: turns the application icon's text source (XPM, one character per pixel, colours
// as #RRGGBB) into the images the program ships:
//
//   IconTool png IN.xpm OUT.png [SCALE]     a PNG (SCALE > 1 enlarges each pixel, for looking at)
//   IconTool ico OUT.ico IN.xpm [IN.xpm...] a Windows icon with one 16-colour image per input
//
// Every colour must be one of the 16 of the standard palette, so the Windows icon holds exactly
// what the source shows. No library is needed: the PNG is written with stored deflate blocks.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB, row by row from the top
};

// The 16 colours of the standard palette, in the order the 4-bit bitmaps index them.
constexpr std::array<uint32_t, 16> kPalette = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "IconTool: %s\n", what.c_str());
    std::exit(1);
}

// The quoted strings of an XPM file, in order.
std::vector<std::string> XpmStrings(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail("cannot open " + path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();
    std::vector<std::string> strings;
    bool inComment = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (inComment) {
            if (text.compare(i, 2, "*/") == 0) {
                inComment = false;
                ++i;
            }
        } else if (text.compare(i, 2, "/*") == 0) {
            inComment = true;
            ++i;
        } else if (text[i] == '"') {
            size_t end = text.find('"', i + 1);
            if (end == std::string::npos)
                Fail(path + ": unterminated string");
            strings.push_back(text.substr(i + 1, end - i - 1));
            i = end;
        }
    }
    return strings;
}

Image ReadXpm(const std::string& path) {
    std::vector<std::string> s = XpmStrings(path);
    if (s.empty())
        Fail(path + ": no XPM header");
    Image image;
    int colours = 0, perPixel = 0;
    if (std::sscanf(s[0].c_str(), "%d %d %d %d", &image.width, &image.height, &colours, &perPixel) != 4 ||
        perPixel != 1 || image.width <= 0 || image.height <= 0 || colours <= 0)
        Fail(path + ": header must be \"W H COLOURS 1\"");
    if (s.size() != 1 + static_cast<size_t>(colours) + static_cast<size_t>(image.height))
        Fail(path + ": wrong number of colour or pixel rows");
    std::map<char, uint32_t> colour;
    for (int i = 1; i <= colours; ++i) {
        const std::string& line = s[static_cast<size_t>(i)];
        unsigned rgb = 0;
        if (line.size() < 11 || line.compare(1, 4, " c #") != 0 ||
            std::sscanf(line.c_str() + 5, "%6x", &rgb) != 1)
            Fail(path + ": colour line must be \"X c #RRGGBB\": " + line);
        bool inPalette = false;
        for (uint32_t p : kPalette)
            inPalette = inPalette || p == rgb;
        if (!inPalette)
            Fail(path + ": colour " + line.substr(4) + " is not one of the 16 standard colours");
        colour[line[0]] = rgb;
    }
    for (int y = 0; y < image.height; ++y) {
        const std::string& row = s[1 + static_cast<size_t>(colours) + static_cast<size_t>(y)];
        if (static_cast<int>(row.size()) != image.width)
            Fail(path + ": row " + std::to_string(y) + " is not " + std::to_string(image.width) +
                 " pixels wide");
        for (char ch : row) {
            auto it = colour.find(ch);
            if (it == colour.end())
                Fail(path + ": row " + std::to_string(y) + " uses an undeclared colour '" + ch + "'");
            image.pixels.push_back(it->second);
        }
    }
    return image;
}

void Put32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}
void PutLe16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
void PutLe32(std::string& out, uint32_t v) {
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

uint32_t Crc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PngChunk(std::string& out, const char* type, const std::string& data) {
    Put32(out, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    Put32(out, Crc32(body));
}

std::string Png(const Image& image, int scale) {
    const uint32_t w = static_cast<uint32_t>(image.width * scale),
                   h = static_cast<uint32_t>(image.height * scale);
    // Filter byte 0 and RGB for each row.
    std::string raw;
    for (uint32_t y = 0; y < h; ++y) {
        raw.push_back(0);
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t rgb =
                image.pixels[(y / static_cast<uint32_t>(scale)) * static_cast<uint32_t>(image.width) +
                             x / static_cast<uint32_t>(scale)];
            raw.push_back(static_cast<char>(rgb >> 16));
            raw.push_back(static_cast<char>((rgb >> 8) & 0xFF));
            raw.push_back(static_cast<char>(rgb & 0xFF));
        }
    }
    // zlib stream of stored (uncompressed) deflate blocks of at most 65535 bytes.
    std::string z = "\x78\x01";
    for (size_t at = 0; at < raw.size() || at == 0;) {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        PutLe16(z, static_cast<uint32_t>(n));
        PutLe16(z, static_cast<uint32_t>(~n & 0xFFFF));
        z.append(raw, at, n);
        at += n;
        if (last)
            break;
    }
    uint32_t a = 1, b = 0;
    for (unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    Put32(z, (b << 16) | a);

    std::string ihdr;
    Put32(ihdr, w);
    Put32(ihdr, h);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB, deflate, no filter, no interlace
    std::string out = "\x89PNG\r\n\x1a\n";
    PngChunk(out, "IHDR", ihdr);
    PngChunk(out, "IDAT", z);
    PngChunk(out, "IEND", "");
    return out;
}

// One 16-colour image as stored in an icon: a bitmap header, the palette, the 4-bit colour
// bitmap and the 1-bit transparency mask, both bottom-up with rows padded to 32 bits.
std::string IcoImage(const Image& image) {
    const uint32_t xorRow = ((static_cast<uint32_t>(image.width) * 4 + 31) / 32) * 4;
    const uint32_t andRow = ((static_cast<uint32_t>(image.width) + 31) / 32) * 4;
    std::string out;
    PutLe32(out, 40);
    PutLe32(out, static_cast<uint32_t>(image.width));
    PutLe32(out, static_cast<uint32_t>(image.height * 2)); // colour bitmap and mask
    PutLe16(out, 1);
    PutLe16(out, 4);
    PutLe32(out, 0);
    PutLe32(out, (xorRow + andRow) * static_cast<uint32_t>(image.height));
    PutLe32(out, 0);
    PutLe32(out, 0);
    PutLe32(out, 16);
    PutLe32(out, 0);
    for (uint32_t rgb : kPalette) {
        out.push_back(static_cast<char>(rgb & 0xFF));
        out.push_back(static_cast<char>((rgb >> 8) & 0xFF));
        out.push_back(static_cast<char>(rgb >> 16));
        out.push_back(0);
    }
    auto index = [](uint32_t rgb) {
        for (size_t i = 0; i < kPalette.size(); ++i)
            if (kPalette[i] == rgb)
                return static_cast<unsigned>(i);
        return 0u;
    };
    for (int y = image.height - 1; y >= 0; --y) {
        std::string row(xorRow, '\0');
        for (int x = 0; x < image.width; ++x) {
            unsigned i = index(image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) +
                                            static_cast<size_t>(x)]);
            char& pair = row[static_cast<size_t>(x / 2)];
            pair = static_cast<char>(static_cast<unsigned char>(pair) | (x % 2 == 0 ? i << 4 : i));
        }
        out += row;
    }
    out += std::string(size_t{andRow} * static_cast<size_t>(image.height), '\0'); // every pixel opaque
    return out;
}

std::string Ico(const std::vector<Image>& images) {
    std::string out;
    PutLe16(out, 0);
    PutLe16(out, 1);
    PutLe16(out, static_cast<uint32_t>(images.size()));
    std::vector<std::string> bodies;
    bodies.reserve(images.size());
    for (const Image& image : images)
        bodies.push_back(IcoImage(image));
    uint32_t offset = 6 + 16 * static_cast<uint32_t>(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        out.push_back(static_cast<char>(images[i].width & 0xFF)); // 256 would be 0
        out.push_back(static_cast<char>(images[i].height & 0xFF));
        out.push_back(16);
        out.push_back(0);
        PutLe16(out, 1);
        PutLe16(out, 4);
        PutLe32(out, static_cast<uint32_t>(bodies[i].size()));
        PutLe32(out, offset);
        offset += static_cast<uint32_t>(bodies[i].size());
    }
    for (const std::string& body : bodies)
        out += body;
    return out;
}

void Write(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out.flush())
        Fail("cannot write " + path);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 3 && args[0] == "png") {
        int scale = args.size() >= 4 ? std::atoi(args[3].c_str()) : 1;
        if (scale < 1 || scale > 64)
            Fail("scale must be 1 to 64");
        Write(args[2], Png(ReadXpm(args[1]), scale));
        return 0;
    }
    if (args.size() >= 3 && args[0] == "ico") {
        std::vector<Image> images;
        for (size_t i = 2; i < args.size(); ++i)
            images.push_back(ReadXpm(args[i]));
        Write(args[1], Ico(images));
        return 0;
    }
    std::fprintf(stderr, "usage: IconTool png IN.xpm OUT.png [SCALE] | IconTool ico OUT.ico IN.xpm...\n");
    return 2;
}
