/*
 * Implements the console, environment, clock and lifetime services that the PC machine hands to
 * the program. The console keeps one input string with one read position, shared by read_line and
 * next_input_byte, so both consume the same stream. The environment keeps name/value pairs in
 * insertion order and budgets their bytes against a capacity. The clock holds hundredths since
 * midnight plus a packed DOS date that advance rolls on past midnight. The lifetime runs the exit
 * handlers once, newest first, and ends the run by throwing ProgramEnded.
 */
#include "platform/pc/pc_services.h"

#include <cstring>

namespace kav {

// ---------------------------------------------------------------------------
// console

std::string PcConsole::read_line(std::size_t max) {
    std::string line;
    // Stops at `max` characters, at the end of input, or just after a line feed; with max 0
    // nothing is consumed.
    while (line.size() < max && input_pos_ < input_.size()) {
        char c = input_[input_pos_++];
        line += c;
        if (c == '\n') break;
    }
    return line;
}

void PcConsole::write_result_line(std::string_view line, char end) {
    text_.append(line);
    // A '\n' end becomes CR LF; any other end character is written as it is.
    if (end == '\n') text_ += "\r\n";
    else text_ += end;
}

int PcConsole::next_input_byte() {
    if (input_pos_ >= input_.size()) return -1;
    // Going through unsigned char makes bytes above 127 come out as 128 to 255, so -1 only ever
    // means end of input.
    return static_cast<unsigned char>(input_[input_pos_++]);
}

// ---------------------------------------------------------------------------
// environment

const char* PcEnvironment::get(const char* name) {
    if (!name) return nullptr;
    for (const auto& [n, v] : vars_)
        if (n == name) return v.c_str();
    return nullptr;
}

std::size_t PcEnvironment::used() const {
    std::size_t bytes = 1;
    for (const auto& [n, v] : vars_) bytes += n.size() + 1 + v.size() + 1;
    return bytes;
}

bool PcEnvironment::set(const char* name, const char* value) {
    if (!name || !*name || std::strchr(name, '=')) return false;
    std::string v = value ? value : "";
    auto it = vars_.begin();
    while (it != vars_.end() && it->first != name) ++it;
    if (v.empty()) {
        if (it != vars_.end()) vars_.erase(it);
        return true;
    }
    // The variable's current size is subtracted, so replacing a value is charged only the
    // difference; a set that would exceed the capacity returns false and changes nothing.
    std::size_t old = it == vars_.end() ? 0 : it->first.size() + 1 + it->second.size() + 1;
    std::size_t need = std::strlen(name) + 1 + v.size() + 1;
    if (used() - old + need > capacity_) return false;
    if (it != vars_.end())
        it->second = v;  // a new value keeps the variable's place
    else
        vars_.emplace_back(name, v);
    return true;
}

std::vector<std::string> PcEnvironment::all() {
    std::vector<std::string> out;
    for (const auto& [n, v] : vars_) out.push_back(n + "=" + v);
    return out;
}

// ---------------------------------------------------------------------------
// clock

void PcClock::time_of_day(int& hours, int& minutes, int& seconds, int& hundredths) {
    uint32_t t = now_;
    hours = static_cast<int>(t / 360000);
    minutes = static_cast<int>(t / 6000 % 60);
    seconds = static_cast<int>(t / 100 % 60);
    hundredths = static_cast<int>(t % 100);
    ++reads_;
    // The step is added after the fields are filled, so the caller sees the time before the step.
    if (step_) advance(step_);
}

bool PcClock::country_date_format(int& code) {
    if (country_fails_) return false;
    code = country_;
    return true;
}

void PcClock::set_time(int hours, int minutes, int seconds, int hundredths) {
    now_ = static_cast<uint32_t>(((hours * 60 + minutes) * 60 + seconds) * 100 + hundredths) % kDay;
}

void PcClock::advance(uint32_t hundredths) {
    uint64_t t = static_cast<uint64_t>(now_) + hundredths;
    // A large advance can cross several midnights; the loop below moves the date on once for each.
    uint32_t days = static_cast<uint32_t>(t / kDay);
    now_ = static_cast<uint32_t>(t % kDay);
    // Midnight moves the date on.
    static const int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (uint32_t i = 0; i < days; ++i) {
        int year = 1980 + (date_ >> 9), month = (date_ >> 5) & 15, day = date_ & 31;
        // Every year divisible by 4 gets a 29-day February.
        int last = month_days[(month - 1) % 12] + (month == 2 && year % 4 == 0 ? 1 : 0);
        if (++day > last) {
            day = 1;
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
        set_date(year, month, day);
    }
}

void PcClock::set_date(int year, int month, int day) {
    date_ = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
}

uint16_t PcClock::packed_time() const {
    uint32_t s = now_ / 100;
    // Hours go in bits 11 to 15, minutes in bits 5 to 10, and seconds halved in bits 0 to 4; at
    // noon, s = 43200 gives 12 << 11 = 24576.
    return static_cast<uint16_t>(((s / 3600) << 11) | ((s / 60 % 60) << 5) | (s % 60 / 2));
}

// ---------------------------------------------------------------------------
// lifetime

void PcLifetime::register_exit_handler(std::function<void()> handler) {
    handlers_.push_back(std::move(handler));
}

void PcLifetime::end_program(int code) {
    ended_ = true;
    code_ = code;
    // A handler that ends the program again must not run the handlers twice.
    if (!running_handlers_) {
        running_handlers_ = true;
        handlers_ran_ = true;
        // The handlers are moved out first, so handler_count() reads 0 and a handler registered
        // during the run is not run now.
        auto handlers = std::move(handlers_);
        handlers_.clear();
        struct Done {
            bool& flag;
            ~Done() { flag = false; }
        } done{running_handlers_};
        for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) (*it)();
    }
    throw ProgramEnded{code};
}

void PcLifetime::end_process(int code) {
    ended_ = true;
    code_ = code;
    // Leaves the registered handlers in place and does not mark them as run.
    throw ProgramEnded{code};
}

}  // namespace kav
