/**
 * @file
 * A compile-time check that reads the same in C and C++, for the layout
 * headers: each pins its numbers and structs right beside them.
 */
#ifndef MBX_LAYOUT_STATIC_ASSERT_H
#define MBX_LAYOUT_STATIC_ASSERT_H

#ifdef __cplusplus
#define MBX_STATIC_ASSERT(cond, why) static_assert(cond, why)
#else
#define MBX_STATIC_ASSERT(cond, why) _Static_assert(cond, why)
#endif

#endif /* MBX_LAYOUT_STATIC_ASSERT_H */
