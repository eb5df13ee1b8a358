-- why: the till shows tile pictures without the internet, so they are kept in the database, and
-- small: the intake stores at most 1 MiB of PNG or JPEG shrunk to 640 points.
create table stock.pictures (
  id uuid primary key,
  body bytea not null constraint pictures_body_check check (octet_length(body) between 1 and 1048576),
  type text not null constraint pictures_type_check check (type in ('image/png', 'image/jpeg')),
  put_at timestamptz not null default now()
);

-- why: a tile has no colour, as all, or one of the ten colours of the screens' palette; a
-- picture is referred to by key, so a picture an item shows cannot be removed under it.
alter table stock.items
  add column paint text constraint items_paint_check
    check (paint in ('amber', 'red', 'orange', 'yellow', 'green', 'teal', 'blue', 'violet', 'pink', 'graphite')),
  add column picture_id uuid references stock.pictures (id);
