#pragma once
// A file system for target tests: the real files underneath, with switches that make one
// service fail the way a full disk, a failing drive or an exhausted heap would.

#include "board/TargetFiles.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velmora::test {

class FakeFiles : public IFileSystem {
public:
    bool failAllocate = false;
    // A read of the source returns this many bytes fewer than asked (per call), 0 = exact.
    size_t shortReadBy = 0;
    // Writes fail once this many bytes have been written to one file, -1 = never.
    long writeLimit = -1;
    int creates = 0;
    size_t allocations = 0;

    std::unique_ptr<IImageFile> Create(const std::string& name, int& error) override {
        ++creates;
        auto inner = real_.Create(name, error);
        if (!inner)
            return nullptr;
        return std::make_unique<File>(std::move(inner), *this);
    }
    std::unique_ptr<IImageFile> OpenRead(const std::string& name, uint64_t& length) override {
        auto inner = real_.OpenRead(name, length);
        if (!inner)
            return nullptr;
        return std::make_unique<File>(std::move(inner), *this);
    }
    std::unique_ptr<uint8_t[]> Allocate(size_t size) override {
        if (failAllocate)
            return nullptr;
        ++allocations;
        return real_.Allocate(size);
    }

private:
    class File : public IImageFile {
    public:
        File(std::unique_ptr<IImageFile> inner, FakeFiles& owner) : inner_(std::move(inner)), owner_(owner) {}
        size_t Read(void* data, size_t size) override {
            size_t want = size > owner_.shortReadBy ? size - owner_.shortReadBy : 0;
            return inner_->Read(data, want);
        }
        bool Write(const void* data, size_t size) override {
            if (owner_.writeLimit >= 0 && written_ + static_cast<long>(size) > owner_.writeLimit) {
                failed_ = true;
                return false;
            }
            written_ += static_cast<long>(size);
            return inner_->Write(data, size);
        }
        bool Close() override { return inner_->Close(); }
        bool Commit() override { return inner_->Commit(); }
        bool CommitBeside(const std::string& base) override { return inner_->CommitBeside(base); }
        std::string Location() const override { return inner_->Location(); }
        std::string ErrorText() const override {
            return failed_ ? "Input/output error" : inner_->ErrorText();
        }

    private:
        std::unique_ptr<IImageFile> inner_;
        FakeFiles& owner_;
        long written_ = 0;
        bool failed_ = false;
    };

    StdFileSystem real_;
};

} // namespace velmora::test
