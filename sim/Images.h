#pragma once
// The box's image files, memory-mapped so that every change a chip makes reaches the file as it
// happens, and the deterministic contents a new box is filled with.

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::sim {

class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps an existing file of exactly `size` bytes for reading and writing.
    bool Open(const std::string& path, size_t size, std::string& error);
    void Flush();
    void Close();
    // True when `path` names the very file that is mapped (the same device and inode, so a link
    // or another spelling of the path counts too); false when closed or `path` does not exist.
    bool SameFile(const std::string& path) const;
    uint8_t* Data() const { return data_; }
    size_t Size() const { return size_; }
    // True once the file was cut short under the mapping (by another program) and an access
    // reached past its new end: the mapping then holds zero pages instead of the file, and
    // nothing more of it reaches the file. Never on Windows, where an open image cannot be cut.
    bool Lost() const;

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
#ifdef _WIN32
    void* file_ = nullptr;
    void* mapping_ = nullptr;
    std::string path_;
#else
    int fd_ = -1;
    int guard_ = -1; // its slot among the guarded mappings (Images.cpp)
#endif
};

// Contents of a new box: a boot loader in sectors 0 to 9, firmware with erased sectors and
// scattered 0xFFFF words in 10 to 39 (chip 0 = U202, 1 = U203, each different), and EEPROM
// settings records. Flash bytes are in file order: each word high byte first.
void FillFlashImage(int chip, uint8_t* bytes);
void FillEepromImage(uint8_t* bytes);

// Writes `size` bytes to a new file at `path`.
bool WriteWholeFile(const std::string& path, const uint8_t* bytes, size_t size, std::string& error);

} // namespace velmora::sim
