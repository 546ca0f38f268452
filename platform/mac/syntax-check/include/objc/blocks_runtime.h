// Stand-in for the blocks runtime header that GNUstep's headers include when
// the compiler has blocks; Debian's GNUstep is built against GCC's runtime,
// which has none. Declarations as the public Block.h documents them.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif
void* _Block_copy(const void* block);
void _Block_release(const void* block);
#ifdef __cplusplus
}
#endif

#define Block_copy(block) ((__typeof(block))_Block_copy((const void*)(block)))
#define Block_release(block) _Block_release((const void*)(block))
