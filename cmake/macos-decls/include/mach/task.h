// task_threads(), from xnu's man page: the threads of a task, in memory the caller releases
// with vm_deallocate().
#pragma once
#include <mach/mach_init.h>

#ifdef __cplusplus
extern "C" {
#endif
kern_return_t task_threads(task_t task, thread_act_array_t *thread_list,
                           mach_msg_type_number_t *thread_count);
#ifdef __cplusplus
}
#endif
