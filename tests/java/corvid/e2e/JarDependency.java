package corvid.e2e;

/** Lives in the jar a manifest's Class-Path names. */
public class JarDependency {
}
