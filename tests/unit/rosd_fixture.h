// Helpers shared by the remote display's tests: the frame buffer as bytes,
// the frames the fake firmware was given to send, and the log's lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime_fixture.h"
#include "tests/support/bytes.h"

inline Bytes text_bytes(const std::string &s, bool with_zero = true)
{
    Bytes b(s.begin(), s.end());
    if (with_zero) b.push_back(0);
    return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class RosdTest : public RuntimeTest {
protected:
    std::vector<Bytes> sent; // every frame handed to ZOPI_SendRfVideo, as it was then

    void SetUp() override
    {
        RuntimeTest::SetUp();
        sent.clear();
        // The drawing settings as the image starts with them.
        Linewidth = 0;
        tLeftBoundary = 2;
        tRightBoundary = 158;
        tCharInterval = 2;
        tLineInterval = 2;
        tColor = {255, 255, 255, 0};
        fw().on("ZOPI_SendRfVideo", [this](const fake::Call &c) {
            auto *p = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(c.w[0]));
            sent.emplace_back(p, p + static_cast<uint32_t>(c.w[1]));
            return 0;
        });
    }

    // The bytes from the buffer's start to the write position.
    static Bytes written()
    {
        auto *start = reinterpret_cast<const volatile uint8_t *>(CMD_Buf);
        return Bytes(start, start + (pCmd - start));
    }
    // The commands appended since the open (past the header and begin command).
    static Bytes commands()
    {
        const Bytes all = written();
        return all.size() < 11 ? Bytes{} : Bytes(all.begin() + 11, all.end());
    }
    static uint32_t write_offset() { return static_cast<uint32_t>(pCmd - reinterpret_cast<volatile uint8_t *>(CMD_Buf)); }

    // The acknowledgement index, per poll, from a script; the last entry repeats.
    void ack_script(std::vector<unsigned> acks)
    {
        fw().on("ZOPI_GetCmdAck", [acks, i = size_t(0)](const fake::Call &) mutable {
            unsigned v = acks[std::min(i, acks.size() - 1)];
            i++;
            return static_cast<int64_t>(v);
        });
    }
    // The remote acknowledges whatever frame was sealed last.
    void ack_always()
    {
        fw().on("ZOPI_GetCmdAck", [](const fake::Call &) { return static_cast<int64_t>(CMD_Index); });
    }

    std::vector<std::string> log_lines() const
    {
        std::string all = fake::fw().file("A:\\Test\\Mobex.log");
        std::vector<std::string> lines;
        size_t at = 0;
        for (size_t end; (end = all.find("\r\n", at)) != std::string::npos; at = end + 2) {
            lines.push_back(all.substr(at, end - at));
        }
        EXPECT_EQ(at, all.size()) << "the log ends mid-line";
        return lines;
    }
};
