// Preprocessor helpers for the contract's tables: apply a macro to each entry of a list of up to
// twelve, as a comma-separated list or one after the other. Entries are either parenthesised
// argument lists (the TUPLE forms) or single names.
//
//   RD_PP_LIST(M, (a, b), (c, d))   ->  M(a, b), M(c, d)
//   RD_PP_EACH(M, (a, b), (c, d))   ->  M(a, b) M(c, d)
//   RD_PP_LIST_NAMES(M, x, y)       ->  M(x), M(y)
//   RD_PP_EACH_NAMES(M, x, y)       ->  M(x) M(y)
//   any of them with no entries     ->  (nothing)
#pragma once

#define RD_PP_CAT(a, b) RD_PP_CAT_(a, b)
#define RD_PP_CAT_(a, b) a##b

#define RD_PP_COUNT(...) RD_PP_COUNT_(__VA_ARGS__ __VA_OPT__(, ) 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define RD_PP_COUNT_(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, N, ...) N

#define RD_PP_LIST(M, ...) \
  RD_PP_CAT(RD_PP_LIST_, RD_PP_COUNT(__VA_ARGS__))(M __VA_OPT__(, ) __VA_ARGS__)
#define RD_PP_LIST_0(M)
#define RD_PP_LIST_1(M, a) M a
#define RD_PP_LIST_2(M, a, ...) M a, RD_PP_LIST_1(M, __VA_ARGS__)
#define RD_PP_LIST_3(M, a, ...) M a, RD_PP_LIST_2(M, __VA_ARGS__)
#define RD_PP_LIST_4(M, a, ...) M a, RD_PP_LIST_3(M, __VA_ARGS__)
#define RD_PP_LIST_5(M, a, ...) M a, RD_PP_LIST_4(M, __VA_ARGS__)
#define RD_PP_LIST_6(M, a, ...) M a, RD_PP_LIST_5(M, __VA_ARGS__)
#define RD_PP_LIST_7(M, a, ...) M a, RD_PP_LIST_6(M, __VA_ARGS__)
#define RD_PP_LIST_8(M, a, ...) M a, RD_PP_LIST_7(M, __VA_ARGS__)
#define RD_PP_LIST_9(M, a, ...) M a, RD_PP_LIST_8(M, __VA_ARGS__)
#define RD_PP_LIST_10(M, a, ...) M a, RD_PP_LIST_9(M, __VA_ARGS__)
#define RD_PP_LIST_11(M, a, ...) M a, RD_PP_LIST_10(M, __VA_ARGS__)
#define RD_PP_LIST_12(M, a, ...) M a, RD_PP_LIST_11(M, __VA_ARGS__)

#define RD_PP_EACH(M, ...) \
  RD_PP_CAT(RD_PP_EACH_, RD_PP_COUNT(__VA_ARGS__))(M __VA_OPT__(, ) __VA_ARGS__)
#define RD_PP_EACH_0(M)
#define RD_PP_EACH_1(M, a) M a
#define RD_PP_EACH_2(M, a, ...) M a RD_PP_EACH_1(M, __VA_ARGS__)
#define RD_PP_EACH_3(M, a, ...) M a RD_PP_EACH_2(M, __VA_ARGS__)
#define RD_PP_EACH_4(M, a, ...) M a RD_PP_EACH_3(M, __VA_ARGS__)
#define RD_PP_EACH_5(M, a, ...) M a RD_PP_EACH_4(M, __VA_ARGS__)
#define RD_PP_EACH_6(M, a, ...) M a RD_PP_EACH_5(M, __VA_ARGS__)
#define RD_PP_EACH_7(M, a, ...) M a RD_PP_EACH_6(M, __VA_ARGS__)
#define RD_PP_EACH_8(M, a, ...) M a RD_PP_EACH_7(M, __VA_ARGS__)
#define RD_PP_EACH_9(M, a, ...) M a RD_PP_EACH_8(M, __VA_ARGS__)
#define RD_PP_EACH_10(M, a, ...) M a RD_PP_EACH_9(M, __VA_ARGS__)
#define RD_PP_EACH_11(M, a, ...) M a RD_PP_EACH_10(M, __VA_ARGS__)
#define RD_PP_EACH_12(M, a, ...) M a RD_PP_EACH_11(M, __VA_ARGS__)

#define RD_PP_LIST_NAMES(M, ...) \
  RD_PP_CAT(RD_PP_LIST_NAMES_, RD_PP_COUNT(__VA_ARGS__))(M __VA_OPT__(, ) __VA_ARGS__)
#define RD_PP_LIST_NAMES_0(M)
#define RD_PP_LIST_NAMES_1(M, a) M(a)
#define RD_PP_LIST_NAMES_2(M, a, ...) M(a), RD_PP_LIST_NAMES_1(M, __VA_ARGS__)
#define RD_PP_LIST_NAMES_3(M, a, ...) M(a), RD_PP_LIST_NAMES_2(M, __VA_ARGS__)
#define RD_PP_LIST_NAMES_4(M, a, ...) M(a), RD_PP_LIST_NAMES_3(M, __VA_ARGS__)
#define RD_PP_LIST_NAMES_5(M, a, ...) M(a), RD_PP_LIST_NAMES_4(M, __VA_ARGS__)
#define RD_PP_LIST_NAMES_6(M, a, ...) M(a), RD_PP_LIST_NAMES_5(M, __VA_ARGS__)
#define RD_PP_LIST_NAMES_7(M, a, ...) M(a), RD_PP_LIST_NAMES_6(M, __VA_ARGS__)
#define RD_PP_LIST_NAMES_8(M, a, ...) M(a), RD_PP_LIST_NAMES_7(M, __VA_ARGS__)
#define RD_PP_LIST_NAMES_9(M, a, ...) M(a), RD_PP_LIST_NAMES_8(M, __VA_ARGS__)
#define RD_PP_LIST_NAMES_10(M, a, ...) M(a), RD_PP_LIST_NAMES_9(M, __VA_ARGS__)
#define RD_PP_LIST_NAMES_11(M, a, ...) M(a), RD_PP_LIST_NAMES_10(M, __VA_ARGS__)
#define RD_PP_LIST_NAMES_12(M, a, ...) M(a), RD_PP_LIST_NAMES_11(M, __VA_ARGS__)

#define RD_PP_EACH_NAMES(M, ...) \
  RD_PP_CAT(RD_PP_EACH_NAMES_, RD_PP_COUNT(__VA_ARGS__))(M __VA_OPT__(, ) __VA_ARGS__)
#define RD_PP_EACH_NAMES_0(M)
#define RD_PP_EACH_NAMES_1(M, a) M(a)
#define RD_PP_EACH_NAMES_2(M, a, ...) M(a) RD_PP_EACH_NAMES_1(M, __VA_ARGS__)
#define RD_PP_EACH_NAMES_3(M, a, ...) M(a) RD_PP_EACH_NAMES_2(M, __VA_ARGS__)
#define RD_PP_EACH_NAMES_4(M, a, ...) M(a) RD_PP_EACH_NAMES_3(M, __VA_ARGS__)
#define RD_PP_EACH_NAMES_5(M, a, ...) M(a) RD_PP_EACH_NAMES_4(M, __VA_ARGS__)
#define RD_PP_EACH_NAMES_6(M, a, ...) M(a) RD_PP_EACH_NAMES_5(M, __VA_ARGS__)
#define RD_PP_EACH_NAMES_7(M, a, ...) M(a) RD_PP_EACH_NAMES_6(M, __VA_ARGS__)
#define RD_PP_EACH_NAMES_8(M, a, ...) M(a) RD_PP_EACH_NAMES_7(M, __VA_ARGS__)
#define RD_PP_EACH_NAMES_9(M, a, ...) M(a) RD_PP_EACH_NAMES_8(M, __VA_ARGS__)
#define RD_PP_EACH_NAMES_10(M, a, ...) M(a) RD_PP_EACH_NAMES_9(M, __VA_ARGS__)
#define RD_PP_EACH_NAMES_11(M, a, ...) M(a) RD_PP_EACH_NAMES_10(M, __VA_ARGS__)
#define RD_PP_EACH_NAMES_12(M, a, ...) M(a) RD_PP_EACH_NAMES_11(M, __VA_ARGS__)
