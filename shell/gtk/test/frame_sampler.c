/* Samples one pixel of the X screen every few milliseconds and writes a line
 * "<milliseconds since start> #rrggbb" each time its colour changes, for tests of what a window
 * shows before its page. Usage: vur-rovu-test-frames X Y (DISPLAY names the screen). "ready"
 * comes first; ends on SIGTERM. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static volatile sig_atomic_t stop = 0;
static void on_term(int signal_number) {
  (void)signal_number;
  stop = 1;
}

static long now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int x = atoi(argv[1]);
  const int y = atoi(argv[2]);
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) return 1;
  signal(SIGTERM, on_term);
  const Window root = DefaultRootWindow(display);
  const long start = now_ms();
  unsigned long last = (unsigned long)-1;
  printf("ready\n");
  fflush(stdout);
  const struct timespec pause = {0, 5 * 1000 * 1000};
  while (!stop) {
    XImage* image = XGetImage(display, root, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image != NULL) {
      const unsigned long pixel = XGetPixel(image, 0, 0) & 0xffffffUL;
      XDestroyImage(image);
      if (pixel != last) {
        printf("%ld #%06lx\n", now_ms() - start, pixel);
        fflush(stdout);
        last = pixel;
      }
    }
    nanosleep(&pause, NULL);
  }
  XCloseDisplay(display);
  return 0;
}
