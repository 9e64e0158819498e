package corvid.archives.lib;

/** A class of the second packaged jar that nothing loads until the application asks for it late. */
public class Late {
  public static String hello() {
    return "late class loaded";
  }
}
