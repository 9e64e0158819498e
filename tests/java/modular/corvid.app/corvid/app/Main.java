package corvid.app;

import corvid.greet.Greeter;
import java.lang.reflect.Field;
import java.util.ServiceLoader;

/**
 * Prints its module, what the service loader finds, whether java.lang is
 * open to it for a reflective access, the command tools see, and its
 * arguments.
 */
public class Main {
    public static void main(String[] args) throws Exception {
        System.out.println("module=" + Main.class.getModule().getName());
        for (Greeter greeter : ServiceLoader.load(Greeter.class)) {
            System.out.println("service=" + greeter.getClass().getName() + " " + greeter.greet("modules"));
        }
        Field value = String.class.getDeclaredField("value");
        boolean opened;
        try {
            value.setAccessible(true);
            opened = true;
        } catch (RuntimeException e) {
            opened = false;
        }
        System.out.println("opened=" + opened);
        System.out.println("main.module=" + System.getProperty("jdk.module.main"));
        System.out.println("command=" + System.getProperty("sun.java.command"));
        for (String arg : args) System.out.println("arg=" + arg);
    }
}
