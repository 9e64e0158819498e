package corvid.e2e;

import java.lang.reflect.Field;

/**
 * The main class of a jar: finds a class of the jar its manifest's
 * Class-Path names, tries the access its Add-Opens grants, and reports
 * whether its Launcher-Agent-Class ran first.
 */
public class JarMain {
    public static void main(String[] args) throws Exception {
        System.out.println("dependency=" + Class.forName("corvid.e2e.JarDependency").getSimpleName());
        Field value = String.class.getDeclaredField("value");
        boolean opened;
        try {
            value.setAccessible(true);
            opened = true;
        } catch (RuntimeException e) {
            opened = false;
        }
        System.out.println("opened=" + opened);
        System.out.println("agent=" + System.getProperty("t.agent"));
        System.out.println("classpath=" + System.getProperty("java.class.path"));
        System.out.println("command=" + System.getProperty("sun.java.command"));
        for (String arg : args) System.out.println("arg=" + arg);
    }
}
