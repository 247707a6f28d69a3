/* The I/O floor of one soundext run over a collection: for each image, read it once and write
   the same files, of the same sizes, into the same folders, each through an exclusively created
   temporary name and a rename, and print a line per disk. Nothing can do the same job with less
   work. What to write comes from a manifest, one item a line:

     I <image path>          read this image (whole, once)
     D <folder>              make this folder
     F <path> <size>         write <size> bytes (from the image read last) to <path>
     L <text>                print <text> and a line feed

   usage: collection-floor MANIFEST
   build: cc -O2 -o collection-floor collection_floor.c */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

static unsigned char img[64 << 20];

static void put(const char *path, size_t n) {
  char tmp[4200];
  snprintf(tmp, sizeof tmp, "%s.tmp", path);
  FILE *f = fopen(tmp, "wbx");
  if (!f) { perror(tmp); exit(1); }
  fwrite(img, 1, n, f);
  fclose(f);
  if (rename(tmp, path) != 0) { perror("rename"); exit(1); }
}

int main(int argc, char **argv) {
  if (argc < 2) return 2;
  FILE *manifest = fopen(argv[1], "r");
  if (!manifest) { perror(argv[1]); return 1; }
  char line[4200];
  while (fgets(line, sizeof line, manifest)) {
    line[strcspn(line, "\n")] = '\0';
    char *arg = line + 2;
    if (line[0] == 'I') {
      FILE *f = fopen(arg, "rb");
      if (!f) { perror(arg); return 1; }
      fread(img, 1, sizeof img, f);
      fclose(f);
    } else if (line[0] == 'D') {
      if (mkdir(arg, 0777) != 0) { perror(arg); return 1; }
    } else if (line[0] == 'F') {
      char *space = strrchr(arg, ' ');
      if (!space) return 1;
      *space = '\0';
      put(arg, (size_t)atol(space + 1));
    } else if (line[0] == 'L') {
      puts(arg);
    }
  }
  fclose(manifest);
  return 0;
}
