#pragma once
// How many CPUs this process may run on: its affinity mask, which taskset, cgroups and
// container limits narrow, rather than every CPU of the machine.
namespace ci {

// At least 1.
unsigned usableCpuCount();

}  // namespace ci
