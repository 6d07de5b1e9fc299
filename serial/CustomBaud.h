#pragma once
// Line rates without a Bxxx constant (7200 bit/s) go through termios2 and BOTHER. Kept apart
// because <asm/termbits.h> cannot share a translation unit with <termios.h>.

namespace serial::custombaud {

// Sets input and output speed of fd to rate; 0, or -1 with errno set.
int SetSpeed(int fd, long rate);
// The output speed of fd in bit/s, or -1 with errno set.
long GetSpeed(int fd);

}  // namespace serial::custombaud
