// A GTK 3 program that copies an image, as a screenshot tool or an image viewer does, for the
// end-to-end tests:
//
//   tovik_gtk_clipboard_tool WIDTH HEIGHT   takes the clipboard with a WIDTH x HEIGHT picture
//                                           (flat tiles, like a screenshot of a desktop), prints
//                                           READY and serves it until ended
//
// GTK offers the picture in every format gdk-pixbuf writes and converts it on each request.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3) return 2;
  const int width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  if (width <= 0 || height <= 0) return 2;
  GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
  guchar* pixels = gdk_pixbuf_get_pixels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      guchar* p = pixels + y * stride + x * 3;
      p[0] = static_cast<guchar>((x / 64) * 8);
      p[1] = static_cast<guchar>((y / 36) * 8);
      p[2] = static_cast<guchar>(((x + y) / 100) * 10);
    }
  }
  gtk_clipboard_set_image(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), picture);
  g_object_unref(picture);
  std::puts("READY");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
