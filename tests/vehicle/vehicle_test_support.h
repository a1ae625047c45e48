// Byte fixtures built in code, and a recorder of the messages the vehicle code shows.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/message_sink.h"
#include "vehicle/vehicle_services.h"

class Bytes {
public:
    Bytes& U8(int v) { data_.push_back(char(uint8_t(v))); return *this; }
    Bytes& I16(int v) { return U8(v).U8(v >> 8); }
    Bytes& I32(int32_t v) { return I16(v & 0xFFFF).I16(int32_t(uint32_t(v) >> 16)); }
    Bytes& F32(float f) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        return I32(int32_t(u));
    }
    Bytes& Text(const char* s, size_t n) {
        std::string t(s);
        t.resize(n, '\0');
        data_ += t;
        return *this;
    }
    Bytes& Header(const char* id, int version) { return Text(id, 6).U8(version >> 8).U8(version); }
    const std::string& Str() const { return data_; }
    const void* Data() const { return data_.data(); }
    size_t Size() const { return data_.size(); }

private:
    std::string data_;
};

class MessageRecorder;
inline MessageRecorder* gActiveRecorder = nullptr;  // the recorder whose hooks are installed

// Installs recording hooks for the life of the object.
class MessageRecorder {
public:
    MessageRecorder() {
        Active() = this;
        gMessageSink = [](MessageKind, const char* text) { Active()->messages.push_back(text); };
    }
    ~MessageRecorder() {
        ResetVehicleServices();
        gMessageSink = nullptr;
        Active() = nullptr;
    }
    std::vector<std::string> messages;

private:
    static MessageRecorder*& Active() { return gActiveRecorder; }
};
