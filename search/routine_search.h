/* routine_search.h -- the random patrol that ends facing a red target. */
#ifndef BINBOT_SEARCH_ROUTINE_SEARCH_H
#define BINBOT_SEARCH_ROUTINE_SEARCH_H

#ifdef __cplusplus
extern "C" {
#endif

/* Patrols until either camera sees the red target, turns toward it, sets
 * circle_flag to 1 and returns 0. Consults no flag and no battery level. */
int routine_search(void);

#ifdef __cplusplus
}
#endif

#endif
