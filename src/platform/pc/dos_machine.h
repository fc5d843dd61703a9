// The simulated PC's DOS memory and program services: one megabyte of memory
// with the interrupt vector table, DOS's list of lists and the memory control
// block chain; KAV's process header and start-up environment; an expanded
// memory manager and an extended memory driver; and load-and-execute of
// programs that tests register by path.
//
// Registered programs are C++ doubles: they get a view of what DOS handed them
// (command tail, FCBs, environment, handle table) and act on the machine through
// this object and the disk like a real program, then say how they ended.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/platform.h"

namespace kav {

// How the disk's job file table is reached: the machine points the disk at the
// current process's table, and tells it when a child inherits an entry of the
// system file table. A disk without such a table may leave these empty.
struct DosFileHooks {
    std::function<void(uint8_t* table, int count)> set_handle_table;
    std::function<void(uint8_t entry)> inherit;
};

// Where the machine puts KAV at start-up.
struct DosLayout {
    uint16_t environment_paragraphs = 0x10;
    uint16_t main_paragraphs = 0x1000;   // KAV's main block (PSP included)
    std::vector<std::string> environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS"};
    std::string program_path = "C:\\KAV.EXE";
};

class PcDos : public Dos {
public:
    static constexpr uint16_t DOS_SEGMENT = 0x00C0;      // holds the list of lists
    static constexpr uint16_t LIST_OF_LISTS = 0x0026;
    static constexpr uint16_t FIRST_MCB = 0x0200;
    static constexpr uint16_t EMS_DRIVER_SEGMENT = 0x0210;
    static constexpr uint16_t XMS_DRIVER_SEGMENT = 0x0220;
    static constexpr uint16_t MEMORY_TOP = 0xA000;       // end of conventional memory
    static constexpr uint16_t PAGE_FRAME = 0xD000;
    static constexpr uint16_t SYSTEM_OWNER = 0x0008;

    explicit PcDos(Disk* disk = nullptr, const DosLayout& layout = DosLayout());

    void set_disk(Disk* disk) { disk_ = disk; }
    void set_file_hooks(DosFileHooks hooks);

    uint16_t kav_psp() const { return kav_psp_; }

    // --- programs ---------------------------------------------------------
    struct Child {
        uint16_t psp = 0;
        uint16_t block_paragraphs = 0;
        std::string path;
        std::string tail;                 // without length byte and carriage return
        uint8_t tail_length = 0;          // the length byte as DOS copied it
        std::array<uint8_t, 16> fcb1{}, fcb2{};
        std::vector<std::string> environment;
        std::array<uint8_t, 20> handles{};
        uint16_t environment_segment = 0;
    };
    struct ChildEnd {
        int type = 0;                 // 0 normal, 1 Ctrl-C, 2 critical error, 3 resident
        int code = 0;
        uint16_t keep_paragraphs = 0; // for type 3: what stays of the main block
    };
    using Program = std::function<ChildEnd(Child&)>;
    void register_program(const std::string& path, Program program, uint16_t min_paragraphs = 0x20);
    // The last child as it started (valid after a run), and how many ran.
    const Child& last_child() const { return last_child_; }
    int runs() const { return runs_; }

    // --- memory helpers for tests and doubles ---------------------------------
    // Takes a block of `paragraphs` at `segment` (the block's first paragraph
    // after its MCB) out of a free block, for `owner`. 0 or DOS error 8/9.
    int allocate_at(uint16_t segment, uint16_t paragraphs, uint16_t owner);
    // Walks the chain; false when a type byte is neither 'M' nor 'Z'.
    bool chain_valid();
    // Segments of the blocks' MCBs in chain order.
    std::vector<uint16_t> chain();

    // --- expanded and extended memory -------------------------------------
    void install_ems(uint16_t pages, uint8_t version = 0x40);
    void set_ems_status(uint8_t status) { ems_status_ = status; }
    void install_xms(uint32_t kilobytes);
    // The nth call from now (1 = the next) fails; 0 never.
    void fail_ems_map_at(int n) { ems_map_fail_ = n; }
    void fail_xms_move_at(int n) { xms_move_fail_ = n; }
    int ems_handles_open() const;
    int xms_handles_open() const;
    int ems_maps() const { return ems_map_calls_; }
    int xms_moves() const { return xms_move_calls_; }

    // --- Dos ---------------------------------------------------------------
    uint8_t* memory() override { return mem_.data(); }
    std::size_t memory_size() const override { return mem_.size(); }
    uint16_t current_psp() override { return current_psp_; }
    FarPtr list_of_lists() override { return {DOS_SEGMENT, LIST_OF_LISTS}; }
    int allocate(uint16_t paragraphs, uint16_t& segment, uint16_t& largest) override;
    int free_block(uint16_t segment) override;
    int resize_block(uint16_t segment, uint16_t paragraphs, uint16_t& largest) override;
    FarPtr get_vector(int number) override;
    void set_vector(int number, FarPtr handler) override;
    int exec(const char* path, FarPtr parameter_block) override;
    uint16_t return_code() override;
    uint8_t parse_filename(const char* text, std::size_t& consumed, uint8_t* fcb) override;
    uint8_t ems_status() override;
    uint8_t ems_page_frame(uint16_t& segment) override;
    uint8_t ems_allocate(uint16_t pages, uint16_t& handle) override;
    uint8_t ems_map(uint8_t physical, uint16_t logical, uint16_t handle) override;
    uint8_t ems_free(uint16_t handle) override;
    uint8_t ems_version(uint8_t& version) override;
    uint8_t xms_installed() override;
    FarPtr xms_entry() override;
    uint16_t xms_allocate(FarPtr entry, uint16_t kilobytes, uint16_t& handle, uint8_t& error) override;
    uint16_t xms_free(FarPtr entry, uint16_t handle, uint8_t& error) override;
    uint16_t xms_move(FarPtr entry, FarPtr record, uint8_t& error) override;

private:
    struct Registered {
        Program program;
        uint16_t min_paragraphs;
    };
    struct EmsHandle {
        bool open = false;
        std::vector<std::vector<uint8_t>> pages;
    };
    struct Mapping {
        int handle = -1;
        uint16_t logical = 0;
    };

    uint16_t word(uint32_t linear) const { return static_cast<uint16_t>(mem_[linear] | (mem_[linear + 1] << 8)); }
    void set_word(uint32_t linear, uint16_t v) {
        mem_[linear] = static_cast<uint8_t>(v);
        mem_[linear + 1] = static_cast<uint8_t>(v >> 8);
    }
    void write_mcb(uint16_t mcb, char type, uint16_t owner, uint16_t size);
    char mcb_type(uint16_t mcb) { return static_cast<char>(peek(mcb, MCB_TYPE)); }
    uint16_t mcb_owner(uint16_t mcb) { return peek_word(mcb, MCB_OWNER); }
    uint16_t mcb_size(uint16_t mcb) { return peek_word(mcb, MCB_SIZE); }
    // Merges the free blocks that follow a block into it.
    void merge_free_after(uint16_t mcb);
    bool in_chain(uint16_t mcb);
    void point_handles(uint16_t psp);
    void ems_write_back(int physical);
    bool xms_address(uint16_t handle, uint32_t offset, uint32_t length, uint8_t*& p);

    std::vector<uint8_t> mem_;
    Disk* disk_ = nullptr;
    DosFileHooks hooks_;
    uint16_t kav_psp_ = 0;
    uint16_t current_psp_ = 0;
    uint16_t return_code_ = 0;
    std::map<std::string, Registered> programs_;
    Child last_child_;
    int runs_ = 0;

    bool ems_installed_ = false;
    uint8_t ems_status_ = 0;
    uint8_t ems_version_ = 0x40;
    uint16_t ems_total_ = 0;
    std::vector<EmsHandle> ems_handles_;
    std::array<Mapping, 4> ems_mapped_{};
    int ems_map_fail_ = 0;
    int ems_map_calls_ = 0;

    bool xms_installed_ = false;
    uint32_t xms_free_kb_ = 0;
    std::map<uint16_t, std::vector<uint8_t>> xms_blocks_;
    uint16_t xms_next_handle_ = 1;
    int xms_move_fail_ = 0;
    int xms_move_calls_ = 0;
};

}  // namespace kav
