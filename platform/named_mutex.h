#pragma once
// Named mutexes shared between processes, as Windows keeps them: a name exists while any process
// holds a handle to it. Each name is a file in RuntimeDirectory() ("nim-mutex-<name>"); every holder
// keeps a shared OFD lock on its first byte, so a name exists exactly while such a lock is held,
// and the kernel drops it when the holder ends, however it ends.

#include <string>
#include <string_view>

class TNamedMutex {
public:
    TNamedMutex() = default;
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;
    TNamedMutex(TNamedMutex&& other) noexcept;
    TNamedMutex& operator=(TNamedMutex&& other) noexcept;
    ~TNamedMutex();

    // Creates or opens the mutex `name`; `alreadyExisted` tells whether another handle held it.
    // False (with the Windows error in GetLastError) when the file cannot be made.
    bool Create(std::string_view name, bool& alreadyExisted);
    void Close();
    bool IsOpen() const { return FFd >= 0; }

    // The file that stands for `name` (characters that would leave the folder replaced by "_").
    static std::string FileNameFor(std::string_view name);

private:
    int FFd = -1;
};

// Whether any process (this one included) holds a handle to the mutex `name`.
bool NamedMutexExists(std::string_view name);
