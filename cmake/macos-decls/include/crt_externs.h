// The start-up arguments and environment of the running program.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
char*** _NSGetEnviron(void);
char*** _NSGetArgv(void);
int* _NSGetArgc(void);
#ifdef __cplusplus
}
#endif
