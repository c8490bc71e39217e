// Darwin's Mach task port, as xnu's man pages (osfmk/man) and <mach/mach_init.h> describe it:
// only what googletest's thread count reads (task_threads, vm_deallocate), for the stand-in
// googletest the check links the test programs with.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
typedef int kern_return_t;
#define KERN_SUCCESS 0
typedef unsigned int natural_t;
typedef natural_t mach_port_t;
typedef mach_port_t task_t;
typedef mach_port_t thread_t;
typedef mach_port_t thread_act_t;
typedef mach_port_t vm_map_t;
typedef thread_act_t *thread_act_array_t;
typedef natural_t mach_msg_type_number_t;
typedef uintptr_t vm_address_t;
typedef uintptr_t vm_size_t;

// The calling task's own port; mach_task_self() reads it.
extern mach_port_t mach_task_self_;
#define mach_task_self() mach_task_self_
#ifdef __cplusplus
}
#endif
