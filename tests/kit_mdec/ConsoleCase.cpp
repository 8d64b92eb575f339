/*
 * Reads one console-recorded MDEC case from two text files, feeds it to the bound decoder, and
 * scores the words that come back. loadCase turns the input file into a list of control, command,
 * parameter and read items and the expected file into word and mask pairs. feedCase hands the
 * items to a Feeder, which writes each one through the status port, the data port or DMA, running
 * the decoder and draining output while it waits. The Feeder splits the items into segments at
 * each reset, and one count of collected words runs across all segments, so a later segment's
 * reads continue where earlier ones stopped. score then compares the collected words with the
 * expected ones pixel by pixel.
 */
#include "ConsoleCase.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kit/mdec/hardware.h"
#include "kit/mdec/mdec.h"
#include "support/reference_data.h"

namespace mdectest {

namespace {

using namespace kit::mdec;

// Each turn of a wait runs the decoder for this many clocks and then drains output.
constexpr std::int32_t kRunClocks = 0x40000000;
// Turns a wait may pass with no word taken or given before it counts as a stall.
constexpr int kStallTurns = 64;

// Parameter words that follow a command word: only the counts tell table
// words that look like commands from commands.
std::uint32_t parameterCount(std::uint32_t command) {
    // The command number is the word above kCommandShift. Command 1 carries its own count in the
    // low bits, command 2 takes one quantiser table, or two when the colour bit is set, and
    // command 3 takes the IDCT words. Any other command is counted here as having none.
    switch (command >> kCommandShift) {
        case 1:
            return command & kParameterCountMask;
        case 2:
            return (command & kQuantColourBit) != 0 ? 2 * kQuantWordsPerTable : kQuantWordsPerTable;
        case 3:
            return kIdctWords;
        default:
            return 0;
    }
}

std::optional<std::uint32_t> hexWord(const std::string& text) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    // strtoul stops at the first character that is not hex, so a non-empty remainder at end means
    // the field had something else after the number; empty text and values wider than 32 bits are
    // refused too.
    if (text.empty() || *end != '\0' || value > 0xFFFFFFFFul) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::string readItems(const std::filesystem::path& path, ConsoleCase& out) {
    std::ifstream file(path);
    if (!file) {
        return "cannot read " + path.string();
    }
    std::uint32_t pending = 0;
    bool inDma = false;
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        // The DMA markers are comment lines, so they are checked before the comment skip below,
        // which would otherwise hide them.
        if (line.rfind("# DMA0 begin", 0) == 0) {
            inDma = true;
        } else if (line.rfind("# DMA0 end", 0) == 0) {
            inDma = false;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string verb, value, reader;
        fields >> verb >> value >> reader;
        const std::optional<std::uint32_t> word = hexWord(value);
        const auto bad = [&] { return path.string() + ":" + std::to_string(number) + ": cannot read '" + line + "'"; };
        if (verb == "CTRL" && word) {
            out.items.push_back({Item::Kind::control, *word, false});
        } else if (verb == "CMD" && word) {
            // While a command still owes words, a CMD line is one of its parameters, even if it
            // looks like a command, and it is tagged with the current DMA marker; commands and
            // controls are always written by port.
            if (pending > 0) {
                --pending;
                out.items.push_back({Item::Kind::parameter, *word, inDma});
            } else {
                pending = parameterCount(*word);
                out.items.push_back({Item::Kind::command, *word, false});
                // Only command 1 sets fourBit, so the latest such command wins: it is four-bit
                // when the masked format field is below 4.
                if (*word >> kCommandShift == 1) {
                    out.fourBit = ((*word >> kFormatShift) & kFormatMask) >> 2 == 0;
                }
            }
        } else if (verb == "READ" && (reader == "PORT" || reader == "DMA1")) {
            // The read count is decimal. A reader of DMA1 marks the read as byDma; any other verb,
            // or a value that is not hex, ends parsing with the file and line.
            const unsigned long count = std::strtoul(value.c_str(), nullptr, 10);
            out.items.push_back({Item::Kind::read, static_cast<std::uint32_t>(count), reader == "DMA1"});
        } else {
            return bad();
        }
    }
    return {};
}

// Every line that is not blank or a comment must hold a hex word and a hex mask, or reading stops
// with the file and line.
std::string readExpected(const std::filesystem::path& path, ConsoleCase& out) {
    std::ifstream file(path);
    if (!file) {
        return "cannot read " + path.string();
    }
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        std::string word, mask;
        fields >> word >> mask;
        const std::optional<std::uint32_t> w = hexWord(word);
        const std::optional<std::uint32_t> m = hexWord(mask);
        if (!w || !m) {
            return path.string() + ":" + std::to_string(number) + ": cannot read '" + line + "'";
        }
        out.expected.push_back({*w, *m});
    }
    return {};
}

bool outputEmpty() { return (MDEC_Read(0, kStatusPort) & kStatusOutputEmpty) != 0; }

// Walks a case's items against the bound decoder (the README's feeding rules).
class Feeder {
public:
    // The word buffer is sized to the sum of every read up front, so DMA offsets can place words
    // ahead of the collection count; for example, reads of 10 and 6 give 16 slots.
    Feeder(const ConsoleCase& recorded, std::optional<Reader> reader) : items_(recorded.items), reader_(reader) {
        std::uint32_t total = 0;
        for (const Item& item : items_) {
            total += item.kind == Item::Kind::read ? item.value : 0;
        }
        result_.words.assign(total, 0);
    }

    FeedResult run() {
        // The loop stops at the first stall; a segment starts at item 0, at every reset, and
        // wherever the previous segment was marked to end.
        for (std::size_t i = 0; i < items_.size() && result_.stall.empty(); ++i) {
            if (isReset(items_[i]) || i == segmentEnd_) {
                startSegment(i);
            }
            feed(items_[i]);
        }
        if (result_.stall.empty()) {
            finishSegment();
        }
        // Only the words actually collected are kept, so a stalled run returns fewer words than
        // the reads asked for.
        result_.words.resize(collected_);
        return std::move(result_);
    }

private:
    static bool isReset(const Item& item) {
        return item.kind == Item::Kind::control && (item.value & kControlReset) != 0;
    }

    // Output may be drained up to the words the reads before the next reset ask for.
    void startSegment(std::size_t from) {
        // The previous segment is closed first, so its leftover output is counted as extra and not
        // taken as this segment's words.
        if (from > 0) {
            finishSegment();
        }
        // What the segment may drain is the words collected so far plus its own reads: with 16
        // collected and reads of 8 and 8 before the next reset, drain stops at 32. The last read
        // in the segment picks the reader unless the caller forces one.
        segmentOwed_ = collected_;
        segmentReader_ = Reader::port;
        segmentEnd_ = items_.size();
        for (std::size_t i = from; i < items_.size(); ++i) {
            if (i > from && isReset(items_[i])) {
                segmentEnd_ = i;
                break;
            }
            if (items_[i].kind == Item::Kind::read) {
                segmentOwed_ += items_[i].value;
                segmentReader_ = items_[i].byDma ? Reader::dma : Reader::port;
            }
        }
        if (reader_) {
            segmentReader_ = *reader_;
        }
    }

    // Every word asked for is in hand; what the FIFO still holds is extra.
    void finishSegment() {
        waitUntil([&] { return collected_ >= asked_; }, "the words the reads asked for");
        // The guard bounds the loop if the output never reads empty.
        for (unsigned guard = 0; !outputEmpty() && guard < kMaxOutputWords * 4; ++guard) {
            MDEC_Read(0, kDataPort);
            ++result_.extraWords;
        }
    }

    void feed(const Item& item) {
        switch (item.kind) {
            case Item::Kind::control:
                MDEC_Write(0, kStatusPort, item.value);
                break;
            case Item::Kind::command:
                // A command is written only once the decoder is idle; parameters wait for room in
                // the FIFO or the DMA input instead.
                waitUntil([] { return (MDEC_Read(0, kStatusPort) & kStatusBusy) == 0; }, "the decoder to finish");
                MDEC_Write(0, kDataPort, item.value);
                break;
            case Item::Kind::parameter:
                if (item.byDma) {
                    waitUntil([] { return MDEC_DMACanWrite(); }, "room for a DMA word");
                    MDEC_DMAWrite(item.value);
                } else {
                    waitUntil([] { return (MDEC_Read(0, kStatusPort) & kStatusInputFull) == 0; },
                              "room in the input FIFO");
                    MDEC_Write(0, kDataPort, item.value);
                }
                break;
            case Item::Kind::read:
                // asked_ grows with each read, and the read is complete only when collection
                // reaches the running total.
                asked_ += item.value;
                waitUntil([&] { return collected_ >= asked_; }, "output words");
                break;
        }
    }

    template <class Ready>
    void waitUntil(Ready ready, const char* what) {
        // An idle turn is one in which no word came. After kStallTurns + 1 idle turns in a row the
        // stall message is set, which ends this loop and run's loop too.
        for (int idle = 0; result_.stall.empty() && !ready();) {
            MDEC_Run(kRunClocks);
            idle = drain() ? 0 : idle + 1;
            if (idle > kStallTurns) {
                result_.stall =
                    std::string("stalled waiting for ") + what + " after " + std::to_string(collected_) + " words";
            }
        }
    }

    // Takes what output there is, up to what this segment owes; true when a word came.
    bool drain() {
        const std::size_t before = collected_;
        // Port reads always fill the next slot; DMA reads carry an offset from the current count.
        if (segmentReader_ == Reader::port) {
            while (collected_ < segmentOwed_ && !outputEmpty()) {
                place(MDEC_Read(0, kDataPort), 0);
            }
        } else {
            while (collected_ < segmentOwed_ && MDEC_DMACanRead()) {
                std::uint32_t offset = 0;
                const std::uint32_t word = MDEC_DMARead(&offset);
                place(word, static_cast<std::int32_t>(offset));
            }
        }
        return collected_ > before;
    }

    void place(std::uint32_t word, std::int32_t offset) {
        // A word placed outside the buffer is dropped but still counted, so later offsets keep
        // their base.
        const std::int64_t at = static_cast<std::int64_t>(collected_) + offset;
        if (at >= 0 && at < static_cast<std::int64_t>(result_.words.size())) {
            result_.words[static_cast<std::size_t>(at)] = word;
        }
        ++collected_;
    }

    const std::vector<Item>& items_;
    std::optional<Reader> reader_;
    FeedResult result_;
    std::size_t collected_ = 0;
    std::size_t asked_ = 0;
    std::size_t segmentOwed_ = 0;
    std::size_t segmentEnd_ = 0;
    Reader segmentReader_ = Reader::port;
};

}  // namespace

std::filesystem::path caseDirectory(const std::string& name) { return testsupport::referenceDirectory("mdec") / name; }

LoadedCase loadCase(const std::filesystem::path& directory, const std::string& expectedFile) {
    ConsoleCase recorded;
    recorded.name = directory.filename().string();
    // The expected file is read only if the input file parsed.
    std::string error = readItems(directory / "mdec_in.txt", recorded);
    if (error.empty()) {
        error = readExpected(directory / expectedFile, recorded);
    }
    if (!error.empty()) {
        return {std::nullopt, error};
    }
    return {std::move(recorded), {}};
}

FeedResult feedCase(const ConsoleCase& recorded, std::optional<Reader> reader) {
    return Feeder(recorded, reader).run();
}

Score score(const ConsoleCase& recorded, const std::vector<std::uint32_t>& words) {
    Score result;
    // Only the words both sides have are compared; a size mismatch is checked by the caller.
    const auto count = std::min(words.size(), recorded.expected.size());
    const unsigned bits = recorded.fourBit ? 4 : 5;
    const unsigned unitsPerPixel = recorded.fourBit ? 1 : 3;
    const unsigned pixelBits = recorded.fourBit ? 4 : 16;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t got = words[i];
        const std::uint32_t wanted = recorded.expected[i].word;
        // A four-bit word holds 8 one-unit pixels; otherwise a word holds 2 pixels of three 5-bit
        // channels at shifts 0, 5 and 10, and bit 15 is not compared. A pixel's difference is its
        // worst channel, so channels 29 against 28 give 1.
        for (unsigned pixel = 0; pixel < 32 / pixelBits; ++pixel) {
            unsigned worst = 0;
            for (unsigned unit = 0; unit < unitsPerPixel; ++unit) {
                const unsigned shift = pixel * pixelBits + unit * bits;
                const int a = static_cast<int>((got >> shift) & ((1u << bits) - 1));
                const int b = static_cast<int>((wanted >> shift) & ((1u << bits) - 1));
                worst = std::max(worst, static_cast<unsigned>(std::abs(a - b)));
            }
            result.worstDifference = std::max(result.worstDifference, worst);
            result.exactPixels += worst == 0;
            ++result.pixels;
        }
    }
    return result;
}

}  // namespace mdectest
