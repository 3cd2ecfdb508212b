/* Raw mode and key input of std/tty on a pseudo-terminal, linked as generated
 * code links: keys split out of one read, and the terminal's settings coming
 * back however the process ends. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "kiv/runtime.h"
#include "check.h"

/* Consumes v. */
static int key_is(TaggedVal* v, const char* want) {
  int ok;
  if (want == NULL) {
    ok = v == NULL;
  } else {
    KivString* s = v && v->tag == KIV_TAG_STRING ? (KivString*)(uintptr_t)v->payload : NULL;
    ok = s && s->length == strlen(want) && memcmp(s->bytes, want, s->length) == 0;
  }
  if (!ok) fprintf(stderr, "unexpected key for \"%s\"\n", want ? want : "(none)");
  kiv_tagged_release(v);
  return ok;
}

static int is_error(TaggedVal* v) {
  int ok = v != NULL && v->tag == KIV_TAG_MAP;
  kiv_tagged_release(v);
  return ok;
}

static int same_settings(const struct termios* a, const struct termios* b) {
  return a->c_iflag == b->c_iflag && a->c_oflag == b->c_oflag && a->c_lflag == b->c_lflag && a->c_cflag == b->c_cflag;
}

static void wait_for_input(void) {
  struct pollfd p = {STDIN_FILENO, POLLIN, 0};
  poll(&p, 1, 2000);
}

enum ending { RETURN_FROM_MAIN, KIV_EXIT, FAULT, SIGTERM_KILL };

/* A child that enters raw mode and ends the given way; the parent then finds
 * the terminal as it was. */
static void check_restored_after(enum ending how, const struct termios* original) {
  pid_t pid = fork();
  if (pid == 0) {
    TaggedVal* r = kiv_tty_raw_mode(1);
    struct termios now;
    tcgetattr(STDIN_FILENO, &now);
    if (r != NULL || (now.c_lflag & ICANON) != 0) _exit(90);
    switch (how) {
      case RETURN_FROM_MAIN: exit(0);
      case KIV_EXIT: kiv_exit(3);
      case FAULT: {
        KivString* msg = kiv_string_alloc(4);
        memcpy(msg->bytes, "boom", 4);
        fclose(stderr); /* the fault's message is expected; keep the log clean */
        kiv_panic(msg, 1, 1);
      }
      case SIGTERM_KILL: kill(getpid(), SIGTERM); pause();
    }
    _exit(91);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  CHECK(!(WIFEXITED(status) && WEXITSTATUS(status) >= 90));
  if (how == SIGTERM_KILL) CHECK(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
  struct termios after;
  CHECK(tcgetattr(STDIN_FILENO, &after) == 0 && same_settings(&after, original));
  if (!same_settings(&after, original)) fprintf(stderr, "terminal left changed after ending %d\n", (int)how);
  tcsetattr(STDIN_FILENO, TCSANOW, original);
}

int main(void) {
  int saved_stdin = dup(STDIN_FILENO);

  /* Not a terminal: raw mode is an error, and an empty input has no key. */
  int devnull = open("/dev/null", O_RDONLY);
  dup2(devnull, STDIN_FILENO);
  close(devnull);
  CHECK(is_error(kiv_tty_raw_mode(1)));
  CHECK(key_is(kiv_tty_read_key(), NULL));

  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    fprintf(stderr, "skipped: no pseudo-terminal available\n");
    return 0;
  }
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  if (slave < 0) return 2;
  dup2(slave, STDIN_FILENO);
  close(slave);
  struct termios original;
  CHECK(tcgetattr(STDIN_FILENO, &original) == 0 && (original.c_lflag & ICANON) != 0);

  CHECK(kiv_tty_raw_mode(1) == NULL);
  CHECK(kiv_tty_raw_mode(1) == NULL); /* twice keeps the first saved settings */
  struct termios raw;
  tcgetattr(STDIN_FILENO, &raw);
  CHECK((raw.c_lflag & (ICANON | ECHO | ISIG)) == 0);

  /* One read holding a letter, an arrow key and a two-byte character gives
   * three keys, then none. */
  CHECK(key_is(kiv_tty_read_key(), NULL));
  const char typed[] = "a\x1b[A\xc3\xa9";
  CHECK(write(master, typed, sizeof typed - 1) == (ssize_t)(sizeof typed - 1));
  wait_for_input();
  CHECK(key_is(kiv_tty_read_key(), "a"));
  CHECK(key_is(kiv_tty_read_key(), "\x1b[A"));
  CHECK(key_is(kiv_tty_read_key(), "\xc3\xa9"));
  CHECK(key_is(kiv_tty_read_key(), NULL));

  CHECK(kiv_tty_raw_mode(0) == NULL);
  struct termios back;
  tcgetattr(STDIN_FILENO, &back);
  CHECK(same_settings(&back, &original));

  check_restored_after(RETURN_FROM_MAIN, &original);
  check_restored_after(KIV_EXIT, &original);
  check_restored_after(FAULT, &original);
  check_restored_after(SIGTERM_KILL, &original);

  dup2(saved_stdin, STDIN_FILENO);
  close(saved_stdin);
  close(master);
  return failures == 0 ? 0 : 1;
}
