// The print preview page: it shows what the main window wrote for it and prints itself.
document.documentElement.dataset['ready'] = 'true';
