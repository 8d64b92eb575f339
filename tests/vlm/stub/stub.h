/* What the stub's routine bodies share. A body takes the four argument
 * registers and the caller's stack word at sp + 16 as its fifth argument,
 * and answers v0 in the low and v1 in the high half of its result. */
#ifndef VLM_STUB_H
#define VLM_STUB_H

typedef unsigned long long Answer;
typedef Answer (*Routine)(unsigned, unsigned, unsigned, unsigned, unsigned);

/* Calls the routine at a fixed address, overridden or not. */
Answer callRoutine(unsigned address, unsigned a0, unsigned a1, unsigned a2, unsigned a3);
/* Logs the call when the script's trace word is set. */
void traceCall(unsigned routine, unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16);
/* Counts the call and applies the script's steps for it; v0 = v1 = 0 unless a step answers. */
Answer followScript(unsigned routine, unsigned a0);
/* traceCall, then followScript: what a routine without a body of its own does. */
Answer defaultBody(unsigned routine, unsigned a0, unsigned a1, unsigned a2, unsigned a3, unsigned sp16);

#endif
