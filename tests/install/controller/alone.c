/* alone.c -- a program that takes one function (or variable) of one
 * installed library, ENTRY, and links nothing of binbot but that library and
 * the platform seams alone.list names for it. It only links and starts: the
 * entry's address is printed, never called, so ENTRY needs no prototype of
 * its own here (a data object or a function of any signature will do). */
#include <stdio.h>

#define NAME_OF(x) #x
#define NAME(x) NAME_OF(x)

extern char ENTRY[];

int main(void) {
  printf("alone: %s at %p\n", NAME(ENTRY), (void *)ENTRY);
  return 0;
}
