// The six programs and the fixed names of their task's files: a program is
// known by its name, so the name alone says what to put in its folder.
#pragma once

#include <string_view>

namespace batch {

struct task_files {
    std::string_view program;
    std::string_view input;  // the file the program reads in its folder
    std::string_view output; // the file it writes there
};

inline constexpr task_files known_programs[] = {
    {"train_step", "train.in", "train.out"},  {"train_segments", "train.in", "train.out"},
    {"vorta_ring", "vorta.in", "vorta.out"},  {"vorta_search", "vorta.in", "vorta.out"},
    {"kesmo_flood", "kesmo.in", "kesmo.out"}, {"kesmo_front", "kesmo.in", "kesmo.out"},
};

inline const task_files *find_task(std::string_view program) {
    for (const task_files &task : known_programs)
        if (task.program == program) return &task;
    return nullptr;
}

} // namespace batch
